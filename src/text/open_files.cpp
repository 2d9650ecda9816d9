/*
 * Keeps the process-wide table of open files and the path helpers that go with it. add_open_file
 * puts a descriptor into a slot, and the other calls turn the handle back into its OpenFile
 * through find_open or open_file. Closing flushes first, then closes the descriptor, then frees
 * the slot and sets its buffer aside for the next file written.
 */
#include "text/open_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "text/closing_behind.h"
#include "text/interrupts.h"
#include "text/scratch_lock.h"

namespace {

// Handle h is open_files[h - 1]; a closed slot is empty.
std::vector<std::unique_ptr<OpenFile>> open_files;
// Buffers of closed files, for the next open.
std::vector<std::unique_ptr<char[]>> spare_buffers;

// The bytes are uninitialised or left over from an earlier file; only buffer[0, end) ever counts.
std::unique_ptr<char[]> take_buffer() {
    if (spare_buffers.empty()) return std::make_unique_for_overwrite<char[]>(file_buffer_size);
    std::unique_ptr<char[]> buffer = std::move(spare_buffers.back());
    spare_buffers.pop_back();
    return buffer;
}

OpenFile* find_open(FileHandle handle) {
    if (handle < 1 || static_cast<size_t>(handle) > open_files.size()) return nullptr;
    return open_files[static_cast<size_t>(handle) - 1].get();
}

// Flushes and closes a file and frees its slot; the error code of the
// flush or close, or 0.
int close_slot(size_t index) {
    OpenFile& file = *open_files[index];
    int code = flush(file);
    // fd is already -1 after file_finish_writing. An error from the flush wins over one from the
    // close, and close errors other than a full disk or quota are dropped.
    if (file.fd >= 0 && close(file.fd) != 0 && code == 0 && (errno == ENOSPC || errno == EDQUOT))
        code = 61;
    // Must come before the reset, which would free the buffer along with the file.
    if (file.buffer) spare_buffers.push_back(std::move(file.buffer));
    open_files[index].reset();
    return code;
}

} // namespace

FileHandle add_open_file(int fd, Access access, std::string path) {
    struct stat st;
    // Zeroed on failure, so the file then counts as not regular.
    if (fstat(fd, &st) != 0) st = {};
    auto file = std::make_unique<OpenFile>();
    file->fd = fd;
    file->access = access;
    file->path = std::move(path);
    file->device = st.st_dev;
    file->inode = st.st_ino;
    if (access == Access::write) {
        file->buffer = take_buffer();
        if (S_ISREG(st.st_mode)) {
            // The descriptor may not stand at the start: at offset 100, `written` begins at 100.
            // Where seeking fails, the file is not treated as regular.
            const off_t at = lseek(fd, 0, SEEK_CUR);
            file->regular = at >= 0;
            file->written = at >= 0 ? at : 0;
        }
    }
    // The lowest free slot is used again: with 1, 2 and 3 given out and 2 closed, the next handle
    // is 2.
    for (size_t i = 0; i < open_files.size(); ++i) {
        if (!open_files[i]) {
            open_files[i] = std::move(file);
            return static_cast<FileHandle>(i + 1);
        }
    }
    open_files.push_back(std::move(file));
    return static_cast<FileHandle>(open_files.size());
}

OpenFile& open_file(FileHandle handle) {
    OpenFile* file = find_open(handle);
    if (!file) raise_error(52);
    return *file;
}

OpenFile& reading_file(FileHandle handle, int writing_code) {
    OpenFile& file = open_file(handle);
    if (file.access == Access::write) raise_error(writing_code);
    if (file.access == Access::record) raise_error(54);
    return file;
}

bool is_open_in_program(const std::string& path) {
    struct stat st;
    // A path that does not exist yet can only match by its spelling.
    bool exists = stat(path.c_str(), &st) == 0;
    for (const auto& file : open_files) {
        if (!file) continue;
        if (file->path == path) return true;
        if (exists && file->device == st.st_dev && file->inode == st.st_ino) return true;
    }
    return false;
}

// "/a/b" gives "/a"; "/a" gives "/".
std::string parent_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

std::string last_part(const std::string& path) {
    // Without a slash, npos + 1 wraps to 0 and the whole path is returned.
    return path.substr(path.rfind('/') + 1);
}

bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int open_retrying(const std::string& path, int flags) {
    for (;;) {
        int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
        if (fd >= 0 || errno != EINTR) return fd;
        // No descriptor is held here, so an exception leaks nothing.
        check_interrupt();
    }
}

std::string own_name_beside(const std::string& path) {
    static unsigned serial = 0;
    return parent_of(path) + "/" + own_name_prefix + std::to_string(getpid()) + "-" +
           std::to_string(++serial);
}

void file_close(FileHandle handle) {
    if (!find_open(handle)) return;
    // The slot is free before the error is raised, so the handle is closed even on failure.
    if (int code = close_slot(static_cast<size_t>(handle) - 1)) raise_error(code);
}

// Closes the descriptor but keeps the slot, so the path and identity can still be asked for until
// file_close.
void file_finish_writing(FileHandle handle) {
    OpenFile& file = open_file(handle);
    int code = flush(file);
    if (file.fd >= 0 && close(file.fd) != 0 && code == 0 && (errno == ENOSPC || errno == EDQUOT))
        code = 61;
    // Set before raising, so that a later close_slot does not close the same number twice.
    file.fd = -1;
    if (code) raise_error(code);
}

// Error codes are dropped here, and handles start from 1 again afterwards.
void file_close_all() {
    for (size_t i = 0; i < open_files.size(); ++i)
        if (open_files[i]) close_slot(i);
    open_files.clear();
    wait_for_closes_behind();
}

// Bytes still waiting in the buffer are not counted; a failed fstat gives 0.
long long file_size(FileHandle handle) {
    struct stat st;
    return fstat(open_file(handle).fd, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

bool file_size_known(FileHandle handle) {
    struct stat st;
    return fstat(open_file(handle).fd, &st) == 0 && S_ISREG(st.st_mode);
}

FileIdentity file_identity(FileHandle handle) {
    OpenFile& file = open_file(handle);
    return {static_cast<unsigned long long>(file.device),
            static_cast<unsigned long long>(file.inode)};
}

std::string file_path(FileHandle handle) {
    return open_file(handle).path;
}

ScratchLock file_keep_lock(FileHandle handle) {
    // The duplicate shares the open file, and so its flock, which lasts until both descriptors are
    // closed.
    int fd = fcntl(open_file(handle).fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) raise_error(67);
    return ScratchLock::holding(fd);
}

KeptFile::~KeptFile() {
    if (fd_ >= 0) close(fd_);
}

// The source is left with -1, so only one destructor closes the descriptor.
KeptFile::KeptFile(KeptFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), identity_(other.identity_) {}

KeptFile file_keep_open(FileHandle handle) {
    OpenFile& file = open_file(handle);
    KeptFile kept;
    kept.fd_ = fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
    if (kept.fd_ < 0) raise_error(67);
    kept.identity_ = file_identity(handle);
    return kept;
}
