// The floor for the converter's time: its two passes with no conversion.
//
//   two_pass_copy DOCUMENT RESULT
//
// Pass 1 copies DOCUMENT to RESULT by 256 KiB reads and writes; pass 2
// copies RESULT to a scratch file beside it by 512 KiB reads and writes (the
// converter's own blocks for a large document); then
// RESULT is deleted and the scratch file renamed to it: the converter's
// files and system calls, without its filtering.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void fail(const char* what) {
    std::perror(what);
    std::exit(1);
}

void copy_by(const std::string& from, const std::string& to, size_t chunk) {
    int in = open(from.c_str(), O_RDONLY);
    if (in < 0) fail(from.c_str());
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) fail(to.c_str());
    std::vector<char> buffer(chunk);
    for (;;) {
        ssize_t got = read(in, buffer.data(), chunk);
        if (got < 0) fail("read");
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            ssize_t written = write(out, buffer.data() + done, static_cast<size_t>(got - done));
            if (written <= 0) fail("write");
            done += written;
        }
    }
    close(in);
    if (close(out) != 0) fail("close");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: two_pass_copy DOCUMENT RESULT\n");
        return 2;
    }
    std::string result = argv[2];
    std::string scratch = result + ".tmp";
    copy_by(argv[1], result, 256 << 10);
    copy_by(result, scratch, 512 << 10);
    if (unlink(result.c_str()) != 0) fail("unlink");
    if (rename(scratch.c_str(), result.c_str()) != 0) fail("rename");
    return 0;
}
