// The program's table of open files, shared by the file primitives (not a
// header for the layers above): what each handle stands for, and the rules
// that look at every open file or at a path.
#pragma once

#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "text/files.h"
#include "text/line_blocks.h"

// Bytes of the buffer of a file written, and of a block of a file read by
// lines.
constexpr size_t file_buffer_size = 64 * 1024;
// A regular file takes a write that ends at a multiple of this many bytes
// from its start in about half the system time of one that ends elsewhere:
// the file's cached pages then fill whole, in large pieces. Blocks written
// to such a file go out up to the last such point, and the bytes past it
// wait in the file's buffer for the next.
constexpr size_t file_write_unit = 64 * 1024;
static_assert(file_write_unit <= file_buffer_size);

enum class Access { read, write, record };

// The lines of a file being read: its blocks of whole lines, and where the
// reading stands in the current one.
struct LineReading {
    explicit LineReading(FileHandle handle)
        : blocks(handle, file_buffer_size),
          bytes(std::make_unique_for_overwrite<char[]>(blocks.capacity())), lines(block, spare) {}
    LineBlockReader blocks;
    std::unique_ptr<char[]> bytes;
    LineBlock block;
    Text spare;
    BlockLines lines;
};

struct OpenFile {
    int fd = -1;
    Access access = Access::read;
    std::string path; // as resolved, for the "already open" test
    dev_t device = 0;
    ino_t inode = 0;
    // Writing: the bytes waiting to go out are buffer[0, end). For a
    // regular file, `written` is where they go: the file's offset.
    std::unique_ptr<char[]> buffer;
    size_t end = 0;
    bool regular = false;
    long long written = 0;
    // Reading: the end of the file has been reached; the size of the file
    // when it was opened, and the bytes read from it since; the file
    // answered to its short alias.
    bool end_of_file = false;
    long long size_at_open = 0;
    long long bytes_read = 0;
    bool by_alias = false;
    // Reading by lines: made at the first look at them.
    std::unique_ptr<LineReading> lines;
};

// A new entry of the table for an open descriptor; the handle.
FileHandle add_open_file(int fd, Access access, std::string path);
// The identity of the file a stat describes.
inline FileIdentity identity_of(const struct stat& st) {
    return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}
// The file of a handle (52 when it is not open), nullptr-free.
OpenFile& open_file(FileHandle handle);
// The file of a reading handle: `writing_code` for a handle opened for
// writing, 54 for record access.
OpenFile& reading_file(FileHandle handle, int writing_code);
// Whether a path names a file that is open in the program: the same path,
// or the same device and inode (a hard link, a symbolic link).
bool is_open_in_program(const std::string& path);
// Sends the buffered bytes of a file written out; 0, or the error code.
int flush(OpenFile& file);

// Paths as resolved (absolute, "/" between parts).
std::string parent_of(const std::string& path);
std::string last_part(const std::string& path);
bool is_directory(const std::string& path);

// Opens without blocking (a FIFO would otherwise wait for its other end);
// an open cut short by a signal looks at the recorded interruption first.
int open_retrying(const std::string& path, int flags);
// A name of this run's own beside `path` (hidden, as names beginning with
// a dot are from the menu), for a file on its way to the name `path`: the
// prefix, the process number, "-" and a serial number.
constexpr const char* own_name_prefix = ".veldo-";
std::string own_name_beside(const std::string& path);
