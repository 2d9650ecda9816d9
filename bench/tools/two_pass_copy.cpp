// The floor for the converter's time: its two passes with no conversion.
//
//   two_pass_copy DOCUMENT RESULT
//
// Pass 1 makes a new file beside RESULT and renames it over RESULT at once,
// closing the file it replaced on a thread of its own (as the converter
// does for a large result), then copies DOCUMENT into it by 64 KiB reads
// and 256 KiB writes (the converter's blocks, and the writes of its batch
// of four); pass 2 copies RESULT to a scratch file beside it by 128 KiB
// reads and writes, and renames the scratch file over RESULT: the
// converter's files and system calls, without its filtering.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

void fail(const char* what) {
    std::perror(what);
    std::exit(1);
}

void copy_by(int in, int out, size_t read_size, size_t write_size) {
    std::vector<char> buffer(write_size);
    for (;;) {
        size_t held = 0;
        while (held + read_size <= write_size) {
            ssize_t got = read(in, buffer.data() + held, read_size);
            if (got < 0) fail("read");
            if (got == 0) break;
            held += static_cast<size_t>(got);
        }
        if (held == 0) break;
        for (size_t done = 0; done < held;) {
            ssize_t written = write(out, buffer.data() + done, held - done);
            if (written <= 0) fail("write");
            done += static_cast<size_t>(written);
        }
        if (held < write_size) break;
    }
}

int open_or_fail(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags, 0666);
    if (fd < 0) fail(path.c_str());
    return fd;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: two_pass_copy DOCUMENT RESULT\n");
        return 2;
    }
    const std::string result = argv[2];
    const std::string made = result + ".new", scratch = result + ".tmp";

    int old = open(result.c_str(), O_WRONLY);
    int out = open_or_fail(made, O_WRONLY | O_CREAT | O_TRUNC);
    if (rename(made.c_str(), result.c_str()) != 0) fail("rename");
    std::thread closing([old] {
        if (old >= 0) close(old);
    });
    int in = open_or_fail(argv[1], O_RDONLY);
    copy_by(in, out, 64 << 10, 256 << 10);
    close(in);
    if (close(out) != 0) fail("close");

    in = open_or_fail(result, O_RDONLY);
    out = open_or_fail(scratch, O_WRONLY | O_CREAT | O_TRUNC);
    copy_by(in, out, 128 << 10, 128 << 10);
    if (close(out) != 0) fail("close");
    if (rename(scratch.c_str(), result.c_str()) != 0) fail("rename");
    close(in);
    closing.join();
    return 0;
}
