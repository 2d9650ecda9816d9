// Reading and writing open files: lines through blocks of whole lines, and
// bytes in bulk.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>

#include "text/bytes.h"
#include "text/file_errors.h"
#include "text/files.h"
#include "text/interrupts.h"
#include "text/open_files.h"
#include "text/write_fully.h"

namespace {

int write_code(int error, const OpenFile& file) {
    return file_error_code(FileStep::write, error, file.path);
}

// Writes all of data; 0, or the error code of the failure (a write that
// takes nothing means no room, though no error says why).
int write_all(OpenFile& file, const char* data, size_t size) {
    int error = write_fully(file.fd, data, size);
    if (error) return write_code(error, file);
    file.written += static_cast<long long>(size);
    return 0;
}

// The same for `count` pieces of `total` bytes in all, with as few calls
// as the system allows.
int write_all_vector(OpenFile& file, iovec* pieces, size_t count, size_t total) {
    while (total > 0) {
        ssize_t written =
            writev(file.fd, pieces, static_cast<int>(std::min<size_t>(count, IOV_MAX)));
        if (written < 0) {
            if (errno == EINTR) continue;
            return write_code(errno, file);
        }
        if (written == 0) return 61;
        size_t done = static_cast<size_t>(written);
        file.written += written;
        total -= done;
        while (count > 0 && done >= pieces->iov_len) {
            done -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = static_cast<char*>(pieces->iov_base) + done;
            pieces->iov_len -= done;
        }
    }
    return 0;
}

// Reads up to `count` bytes of the file into `to`: how many came, 0 at the
// end of the file. A long run of bytes that never ends a line (NULs) is
// looked at for interruptions at every read, not only at every line.
size_t read_some(OpenFile& file, char* to, size_t count) {
    for (;;) {
        check_interrupt();
        ssize_t got = read(file.fd, to, count);
        if (got > 0) {
            file.bytes_read += got;
            return static_cast<size_t>(got);
        }
        if (got == 0) {
            // The end came before the size the file had when it was
            // opened: it was cut short meanwhile, and what it held there is
            // lost to this run.
            if (file.bytes_read < file.size_at_open) raise_error(62);
            file.end_of_file = true;
            return 0;
        }
        if (errno != EINTR) raise_error(75);
    }
}

LineReading& line_reading(FileHandle handle, int writing_code) {
    OpenFile& file = reading_file(handle, writing_code);
    if (!file.lines) file.lines = std::make_unique<LineReading>(handle);
    return *file.lines;
}

// The block after the current one, once its lines are all read. A failure
// that stopped the reading is raised, once.
void next_block(LineReading& reading) {
    if (reading.block.failure) raise_block_failure(std::exchange(reading.block.failure, nullptr));
    reading.block = reading.blocks.read(reading.bytes.get());
    reading.lines = BlockLines(reading.block, reading.spare);
}

} // namespace

int flush(OpenFile& file) {
    if (file.access != Access::write || file.end == 0) return 0;
    int code = write_all(file, file.buffer.get(), file.end);
    file.end = 0; // what could not be written is dropped: a failure is reported once
    return code;
}

bool file_at_end(FileHandle handle) {
    LineReading& reading = line_reading(handle, 54);
    for (;;) {
        if (!reading.lines.at_end() || reading.block.over_long) return false;
        if (!reading.block.failure && reading.blocks.ended()) return true;
        next_block(reading);
    }
}

void file_read_line(FileHandle handle, Text& line) {
    LineReading& reading = line_reading(handle, 62);
    for (;;) {
        std::string_view text;
        switch (reading.lines.next(text)) {
        case BlockLines::line: line.assign(text); return;
        case BlockLines::over_long: raise_error(5);
        case BlockLines::done: break;
        }
        if (reading.block.over_long) raise_error(5);
        if (!reading.block.failure && reading.blocks.ended()) raise_error(62);
        next_block(reading);
    }
}

Text file_read_line(FileHandle handle) {
    Text line;
    file_read_line(handle, line);
    return line;
}

void file_write_line(FileHandle handle, std::string_view text) {
    OpenFile& file = open_file(handle);
    if (file.access != Access::write) raise_error(54);
    if (file.end + text.size() + 2 > file_buffer_size) {
        if (int code = flush(file)) raise_error(code);
        if (text.size() + 2 > file_buffer_size) {
            if (int code = write_all(file, text.data(), text.size())) raise_error(code);
            text = {};
        }
    }
    char* out = file.buffer.get() + file.end;
    copy_bytes_down(out, text.data(), text.size());
    out[text.size()] = '\r';
    out[text.size() + 1] = '\n';
    file.end += text.size() + 2;
}

size_t file_read_bytes(FileHandle handle, char* to, size_t count) {
    OpenFile& file = reading_file(handle, 62);
    if (file.end_of_file || count == 0) return 0;
    return read_some(file, to, count);
}

void file_write_block(FileHandle handle, const std::string_view* pieces, size_t count) {
    OpenFile& file = open_file(handle);
    if (file.access != Access::write) raise_error(54);
    size_t bytes = 0;
    for (size_t i = 0; i < count; ++i)
        bytes += pieces[i].size();
    // To a regular file the bytes go out up to the last whole unit from its
    // start, after the buffered ones; those past it wait in the buffer. When
    // no unit ends within the pieces, they all wait, if they fit.
    size_t keep = 0;
    if (file.regular) {
        keep = static_cast<size_t>((file.written + static_cast<long long>(file.end + bytes)) %
                                   static_cast<long long>(file_write_unit));
        if (keep >= bytes) keep = file.end + bytes <= file_buffer_size ? bytes : 0;
    }
    iovec vector[64];
    size_t used = 0;
    size_t sent = 0;
    auto send = [&] {
        if (int code = write_all_vector(file, vector, used, sent)) raise_error(code);
        used = sent = 0;
    };
    size_t skip = bytes - keep; // the bytes of the pieces sent now
    if (skip > 0 && file.end > 0) {
        vector[used++] = {file.buffer.get(), file.end};
        sent = file.end;
        file.end = 0; // what could not be written is dropped: a failure is reported once
    }
    for (size_t i = 0; i < count && skip > 0; ++i) {
        const size_t take = std::min(pieces[i].size(), skip);
        if (take == 0) continue;
        if (used == std::size(vector)) send();
        vector[used++] = {const_cast<char*>(pieces[i].data()), take};
        sent += take;
        skip -= take;
    }
    if (used > 0) send();
    // The rest waits: the last `keep` bytes of the pieces.
    skip = bytes - keep;
    for (size_t i = 0; i < count && keep > 0; ++i) {
        if (skip >= pieces[i].size()) {
            skip -= pieces[i].size();
            continue;
        }
        const size_t take = pieces[i].size() - skip;
        copy_bytes_apart(file.buffer.get() + file.end, pieces[i].data() + skip, take);
        file.end += take;
        keep -= take;
        skip = 0;
    }
}
