#include "text/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "text/ascii.h"
#include "text/bytes.h"
#include "text/interrupts.h"
#include "text/line_blocks.h"
#include "text/names.h"
#include "text/scratch_lock.h"
#include "text/write_fully.h"

namespace {

constexpr size_t buffer_size = 64 * 1024;

enum class Access { read, write, record };

// The lines of a file being read: its blocks of whole lines, and where the
// reading stands in the current one.
struct LineReading {
    explicit LineReading(FileHandle handle)
        : blocks(handle, buffer_size),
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
    // Writing: the bytes waiting to go out are buffer[0, end).
    std::unique_ptr<char[]> buffer;
    size_t end = 0;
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

// Handle h is open_files[h - 1]; a closed slot is empty.
std::vector<std::unique_ptr<OpenFile>> open_files;
// Buffers of closed files, for the next open.
std::vector<std::unique_ptr<char[]>> spare_buffers;

std::unique_ptr<char[]> take_buffer() {
    if (spare_buffers.empty()) return std::make_unique_for_overwrite<char[]>(buffer_size);
    std::unique_ptr<char[]> buffer = std::move(spare_buffers.back());
    spare_buffers.pop_back();
    return buffer;
}

OpenFile* find_open(FileHandle handle) {
    if (handle < 1 || static_cast<size_t>(handle) > open_files.size()) return nullptr;
    return open_files[static_cast<size_t>(handle) - 1].get();
}

OpenFile& open_file(FileHandle handle) {
    OpenFile* file = find_open(handle);
    if (!file) raise_error(52);
    return *file;
}

// Whether a path names a file that is open in the program: the same path,
// or the same device and inode (a hard link, a symbolic link).
bool is_open_in_program(const std::string& path) {
    struct stat st;
    bool exists = stat(path.c_str(), &st) == 0;
    for (const auto& file : open_files) {
        if (!file) continue;
        if (file->path == path) return true;
        if (exists && file->device == st.st_dev && file->inode == st.st_ino) return true;
    }
    return false;
}

std::string parent_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

std::string last_part(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// For ENOENT: the file is missing (`missing`) unless a directory on its way
// is (76).
int missing_code(const std::string& path, int missing) {
    return is_directory(parent_of(path)) ? missing : 76;
}

// The program's own scratch files: never written through a symbolic link
// (one planted under their name could otherwise point the writes at any file
// of the user's), and made afresh each time, so that a hard link's other
// name keeps its bytes.
bool is_scratch_name(const std::string& path) {
    std::string name = last_part(path);
    return equal_ignoring_ascii_case(name, "dir.lst") ||
           equal_ignoring_ascii_case(name, "temp.fil");
}

int scratch_flags(const std::string& path) {
    return is_scratch_name(path) ? O_NOFOLLOW : 0;
}

// Opens without blocking: a FIFO would otherwise wait for its other end,
// and some devices wait too. A recorded interruption is looked at before an
// interrupted open is tried again.
int open_retrying(const std::string& path, int flags) {
    for (;;) {
        int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
        if (fd >= 0 || errno != EINTR) return fd;
        check_interrupt();
    }
}

// Only regular files hold documents, results and scratch files: anything
// else (a directory, FIFO, socket or device) is refused with 75 before
// anything reads or writes it. A regular file is then read and written
// blocking, as usual.
void refuse_unless_regular(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        raise_error(75);
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

int open_write_code(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return 76;
    case EAGAIN:
    case EBUSY:
    case ETXTBSY: return 70;
    case EMFILE:
    case ENFILE:
    case ENOSPC:
    case EDQUOT: return 67;
    case ENAMETOOLONG: return 64;
    default: return 75; // ELOOP: a link; ENXIO: a FIFO nobody reads, a socket
    }
}

// A scratch file of an earlier run is removed, once it is known that it
// could be written: a read-only one stays refused (75), and only a regular
// file is ever removed.
void remove_stale_scratch(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return; // none, or a missing directory: the create says
    if (!S_ISREG(st.st_mode)) raise_error(75);
    int fd = open_retrying(path, O_WRONLY | O_NOFOLLOW);
    if (fd < 0) raise_error(open_write_code(errno));
    refuse_unless_regular(fd);
    close(fd);
    if (unlink(path.c_str()) != 0 && errno != ENOENT) raise_error(75);
}

// A scratch file, created afresh. Its name is guarded by the lock on the
// directory that the caller holds.
int create_scratch(const std::string& path) {
    remove_stale_scratch(path);
    int fd = open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
    if (fd < 0) raise_error(open_write_code(errno));
    refuse_unless_regular(fd);
    return fd;
}

// A free name beside `path` for the new file of a result while it is made.
// Hidden, as names beginning with a dot are from the menu.
int create_beside(const std::string& path, std::string& made) {
    static unsigned serial = 0;
    for (;;) {
        made = parent_of(path) + "/.veldo-" + std::to_string(getpid()) + "-" +
               std::to_string(++serial);
        int fd = open_retrying(made, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
}

int replace_code(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return 76;
    case ENOSPC:
    case EDQUOT: return 67;
    case EBUSY: return 70;
    case ENAMETOOLONG: return 64;
    default: return 75; // EACCES, EPERM: the directory, or another user's file in a sticky one
    }
}

// A result: another run may be writing the same name (two runs of one
// document). That run holds the lock of its file from its making to the
// rename of its finished text over it; this run waits for that first, with
// the directory unlocked, and then looks again. The old file is opened for
// writing only to show that it could be written (a read-only one stays
// refused, 75); the new one is made beside it, locked, given its permission
// bits and renamed over it, all under the directory's lock.
int create_result(const std::string& path) {
    for (;;) {
        int held = -1; // the old result, locked by another run
        {
            ScratchLock creating(parent_of(path));
            mode_t mode = 0;
            bool keep_mode = false;
            int old = open_retrying(path, O_WRONLY | O_NOFOLLOW);
            if (old < 0 && errno != ENOENT) raise_error(open_write_code(errno));
            if (old >= 0) {
                refuse_unless_regular(old);
                struct stat st;
                keep_mode = fstat(old, &st) == 0;
                mode = st.st_mode & 0777;
                if (flock(old, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR))
                    held = old;
            }
            if (held < 0) {
                std::string made;
                int fd = create_beside(path, made);
                if (fd < 0) {
                    int error = errno;
                    if (old >= 0) close(old);
                    raise_error(open_write_code(error));
                }
                int flags = fcntl(fd, F_GETFL);
                if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
                (void)flock(fd, LOCK_EX | LOCK_NB); // nobody else knows of it yet
                if ((keep_mode && fchmod(fd, mode) != 0) ||
                    rename(made.c_str(), path.c_str()) != 0) {
                    int error = errno;
                    unlink(made.c_str());
                    close(fd);
                    if (old >= 0) close(old);
                    raise_error(replace_code(error));
                }
                if (old >= 0) close(old);
                return fd;
            }
        }
        try {
            (void)lock_waiting(held);
        } catch (...) {
            close(held);
            throw;
        }
        close(held);
    }
}

FileHandle add_open_file(int fd, Access access, std::string path) {
    struct stat st;
    if (fstat(fd, &st) != 0) st = {};
    auto file = std::make_unique<OpenFile>();
    file->fd = fd;
    file->access = access;
    file->path = std::move(path);
    file->device = st.st_dev;
    file->inode = st.st_ino;
    if (access == Access::write) file->buffer = take_buffer();
    for (size_t i = 0; i < open_files.size(); ++i) {
        if (!open_files[i]) {
            open_files[i] = std::move(file);
            return static_cast<FileHandle>(i + 1);
        }
    }
    open_files.push_back(std::move(file));
    return static_cast<FileHandle>(open_files.size());
}

int write_error_code(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 61;
    default: return 75;
    }
}

// Writes all of data; 0, or the error code of the failure (a write that
// takes nothing means no room, though no error says why).
int write_all(int fd, const char* data, size_t size) {
    int error = write_fully(fd, data, size);
    return error ? write_error_code(error) : 0;
}

// The same for `count` pieces of `total` bytes in all, with as few calls
// as the system allows.
int write_all_vector(int fd, iovec* pieces, size_t count, size_t total) {
    while (total > 0) {
        ssize_t written = writev(fd, pieces, static_cast<int>(std::min<size_t>(count, IOV_MAX)));
        if (written < 0) {
            if (errno == EINTR) continue;
            return write_error_code(errno);
        }
        if (written == 0) return 61;
        size_t done = static_cast<size_t>(written);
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

// Sends the buffered bytes out. What could not be written is dropped, so
// that a failure is reported once.
int flush(OpenFile& file) {
    if (file.access != Access::write || file.end == 0) return 0;
    int code = write_all(file.fd, file.buffer.get(), file.end);
    file.end = 0;
    return code;
}

// Flushes and closes a file and frees its slot; the error code of the
// flush or close, or 0.
int close_slot(size_t index) {
    OpenFile& file = *open_files[index];
    int code = flush(file);
    if (close(file.fd) != 0 && code == 0 && (errno == ENOSPC || errno == EDQUOT)) code = 61;
    if (file.buffer) spare_buffers.push_back(std::move(file.buffer));
    open_files[index].reset();
    return code;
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

OpenFile& reading_file(FileHandle handle, int writing_code) {
    OpenFile& file = open_file(handle);
    if (file.access == Access::write) raise_error(writing_code);
    if (file.access == Access::record) raise_error(54);
    return file;
}

FileHandle open_for_reading(std::string path, bool by_alias) {
    int fd = open_retrying(path, O_RDONLY);
    if (fd < 0) {
        switch (errno) {
        case ENOENT: raise_error(missing_code(path, 53));
        case ENOTDIR: raise_error(76);
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS: raise_error(75);
        case EAGAIN:
        case EBUSY:
        case ETXTBSY: raise_error(70);
        case ENAMETOOLONG: raise_error(64);
        case ENXIO: raise_error(75); // a socket
        default: raise_error(53);
        }
    }
    refuse_unless_regular(fd);
    FileHandle handle = add_open_file(fd, Access::read, std::move(path));
    OpenFile& file = open_file(handle);
    file.by_alias = by_alias;
    struct stat st;
    if (fstat(fd, &st) == 0) file.size_at_open = static_cast<long long>(st.st_size);
    return handle;
}

} // namespace

FileHandle file_open_read(std::string_view name) {
    ResolvedName resolved = resolve_read_name(name);
    return open_for_reading(std::move(resolved.path), resolved.found_by == FoundBy::alias);
}

FileHandle file_open_read_at(const std::string& path) {
    if (path.empty()) raise_error(52);
    return open_for_reading(path, false);
}

std::string file_alias_target(FileHandle handle) {
    OpenFile& file = reading_file(handle, 62);
    return file.by_alias ? last_part(file.path) : std::string();
}

FileHandle file_open_write(std::string_view name) {
    std::string path = resolve_written_name(name);
    if (is_open_in_program(path)) raise_error(55);
    int fd = is_scratch_name(path) ? create_scratch(path) : create_result(path);
    return add_open_file(fd, Access::write, std::move(path));
}

ScratchLock file_lock_directory_of(std::string_view name) {
    return ScratchLock(parent_of(resolve_written_name(name)));
}

FileIdentity file_identity(FileHandle handle) {
    OpenFile& file = open_file(handle);
    return {static_cast<unsigned long long>(file.device),
            static_cast<unsigned long long>(file.inode)};
}

ScratchLock file_keep_lock(FileHandle handle) {
    int fd = fcntl(open_file(handle).fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) raise_error(67);
    return ScratchLock::holding(fd);
}

FileHandle file_open_create(std::string_view name, int record_length) {
    std::string path = resolve_written_name(name);
    if (record_length < 1 || record_length > text_max) raise_error(5);
    int flags = scratch_flags(path);
    int fd = open_retrying(path, O_RDWR | O_CREAT | flags);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        fd = open_retrying(path, O_RDONLY | flags); // a read-only file: reading only
    if (fd < 0) {
        switch (errno) {
        case ENOENT:
        case ENOTDIR: raise_error(76);
        case EAGAIN:
        case EBUSY:
        case ETXTBSY: raise_error(70);
        case ENOSPC:
        case EDQUOT: raise_error(67);
        case ENAMETOOLONG: raise_error(64);
        default: raise_error(75); // EMFILE and ENFILE among them
        }
    }
    refuse_unless_regular(fd);
    return add_open_file(fd, Access::record, std::move(path));
}

namespace {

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
    if (file.end + text.size() + 2 > buffer_size) {
        if (int code = flush(file)) raise_error(code);
        if (text.size() + 2 > buffer_size) {
            if (int code = write_all(file.fd, text.data(), text.size())) raise_error(code);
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

long long file_size(FileHandle handle) {
    struct stat st;
    return fstat(open_file(handle).fd, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

void file_write_block(FileHandle handle, const std::string_view* pieces, size_t count) {
    OpenFile& file = open_file(handle);
    if (file.access != Access::write) raise_error(54);
    if (int code = flush(file)) raise_error(code);
    iovec vector[64];
    size_t used = 0;
    size_t bytes = 0;
    auto send = [&] {
        if (int code = write_all_vector(file.fd, vector, used, bytes)) raise_error(code);
        used = bytes = 0;
    };
    for (size_t i = 0; i < count; ++i) {
        if (pieces[i].empty()) continue;
        if (used == std::size(vector)) send();
        vector[used++] = {const_cast<char*>(pieces[i].data()), pieces[i].size()};
        bytes += pieces[i].size();
    }
    if (used > 0) send();
}

void file_close(FileHandle handle) {
    if (!find_open(handle)) return;
    if (int code = close_slot(static_cast<size_t>(handle) - 1)) raise_error(code);
}

void file_delete(std::string_view name) {
    if (name.empty()) raise_error(64);
    std::string path = has_wildcards(name) ? resolve_name(name, true) : resolve_written_name(name);
    std::string pattern = last_part(path);
    std::vector<std::string> doomed;
    if (has_wildcards(pattern)) {
        // Only the files of the listing: hidden entries and directories are
        // never matched. A directory that cannot be listed matches nothing.
        std::string directory = parent_of(path);
        if (!is_directory(directory)) raise_error(53);
        for (const DirectoryEntry& entry : list_directory(directory))
            if (!entry.is_directory && name_matches(pattern, entry))
                doomed.push_back(directory == "/" ? "/" + entry.name
                                                  : directory + "/" + entry.name);
    } else {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) raise_error(53);
        doomed.push_back(path);
    }
    bool deleted = false;
    for (const std::string& file : doomed) {
        if (is_open_in_program(file)) raise_error(55);
        if (unlink(file.c_str()) == 0) {
            deleted = true;
            continue;
        }
        switch (errno) {
        case ENOENT: continue; // gone since it was listed
        case EBUSY:
        case ETXTBSY: raise_error(70);
        default: raise_error(75);
        }
    }
    if (!deleted) raise_error(53);
}

void file_rename(std::string_view old_name, std::string_view new_name) {
    if (old_name.empty() || new_name.empty()) raise_error(64);
    std::string old_path = resolve_written_name(old_name);
    std::string new_path = resolve_written_name(new_name);
    if (is_open_in_program(old_path) || is_open_in_program(new_path)) raise_error(55);
    struct stat st;
    if (lstat(old_path.c_str(), &st) != 0)
        raise_error(errno == ENOENT ? missing_code(old_path, 53) : errno == ENOTDIR ? 76 : 5);
    // An existing file of the new name is never replaced.
    if (lstat(new_path.c_str(), &st) == 0) raise_error(58);
    if (!is_directory(parent_of(new_path))) raise_error(76);
    int result =
        renameat2(AT_FDCWD, old_path.c_str(), AT_FDCWD, new_path.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS))
        result = rename(old_path.c_str(), new_path.c_str()); // checked above
    if (result == 0) return;
    switch (errno) {
    case EEXIST:
    case ENOTEMPTY: raise_error(58);
    case EXDEV: raise_error(74);
    case ENOENT: raise_error(missing_code(old_path, 53));
    case ENOTDIR: raise_error(76);
    case ENAMETOOLONG: raise_error(64);
    default: raise_error(5);
    }
}

void file_replace(std::string_view from, const FileIdentity& from_identity, std::string_view to,
                  const FileIdentity& to_identity) {
    std::string from_path = resolve_written_name(from);
    std::string to_path = resolve_written_name(to);
    if (is_open_in_program(from_path) || is_open_in_program(to_path)) raise_error(55);
    auto identity_of = [](const struct stat& st) {
        return FileIdentity{static_cast<unsigned long long>(st.st_dev),
                            static_cast<unsigned long long>(st.st_ino)};
    };
    struct stat replaced;
    if (lstat(to_path.c_str(), &replaced) != 0)
        raise_error(errno == ENOENT ? missing_code(to_path, 53) : 76);
    if (identity_of(replaced) != to_identity) raise_error(70);
    int fd = open_retrying(from_path, O_RDONLY | O_NOFOLLOW);
    if (fd < 0) raise_error(errno == ENOENT ? missing_code(from_path, 53) : 70);
    struct stat st;
    bool same = fstat(fd, &st) == 0 && identity_of(st) == from_identity;
    // The result keeps the permission bits of the file it replaces.
    if (same && (st.st_mode & 0777) != (replaced.st_mode & 0777))
        (void)fchmod(fd, replaced.st_mode & 0777);
    close(fd);
    if (!same) raise_error(70);
    if (rename(from_path.c_str(), to_path.c_str()) == 0) return;
    switch (errno) {
    case EXDEV: raise_error(74);
    case ENOENT: raise_error(missing_code(from_path, 53));
    case ENOTDIR: raise_error(76);
    case EACCES:
    case EPERM:
    case EROFS: raise_error(75);
    case EBUSY: raise_error(70);
    default: raise_error(5);
    }
}

void file_close_all() {
    for (size_t i = 0; i < open_files.size(); ++i)
        if (open_files[i]) close_slot(i);
    open_files.clear();
}
