// Opening files: for reading, for writing (results made afresh, scratch
// files made anew) and for record access.
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/ascii.h"
#include "text/closing_behind.h"
#include "text/file_errors.h"
#include "text/files.h"
#include "text/names.h"
#include "text/open_files.h"
#include "text/scratch_lock.h"

namespace {

void stop_not_blocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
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
    stop_not_blocking(fd);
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

// A scratch file of an earlier run is removed, once it is known that it
// could be written: a read-only one stays refused (75), and only a regular
// file is ever removed.
void remove_stale_scratch(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return; // none, or a missing directory: the create says
    if (!S_ISREG(st.st_mode)) raise_error(75);
    int fd = open_retrying(path, O_WRONLY | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) return; // gone since it was looked at
    if (fd < 0) raise_file_error(FileStep::open_write, errno, path);
    refuse_unless_regular(fd);
    close(fd);
    if (unlink(path.c_str()) != 0 && errno != ENOENT) raise_error(75);
}

// A scratch file, created afresh. Its name is guarded by the lock on the
// directory that the caller holds; a file of the name made meanwhile by
// another program (a run that could not lock the directory) is 70.
int create_scratch(const std::string& path) {
    remove_stale_scratch(path);
    int fd = open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
    if (fd < 0) raise_file_error(FileStep::open_write, errno, path);
    refuse_unless_regular(fd);
    return fd;
}

// A run killed while a file was on its way to a result's name leaves that
// file under its own hidden name: a name of that kind whose run is gone (no
// process has its number) is removed by the next run there.
void remove_left_by_dead_runs(const std::string& directory) {
    DIR* dir = opendir(directory.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (!name.starts_with(own_name_prefix)) continue;
        std::string_view rest = name.substr(std::string_view(own_name_prefix).size());
        pid_t pid = 0;
        size_t digits = 0;
        while (digits < rest.size() && digits < 9 && rest[digits] >= '0' && rest[digits] <= '9')
            pid = pid * 10 + (rest[digits++] - '0');
        if (digits == 0 || digits >= rest.size() || rest[digits] != '-' || pid <= 0) continue;
        if (kill(pid, 0) == 0 || errno != ESRCH) continue;
        unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

// The new file of a result, made under a name of this run's own beside it.
int create_beside(const std::string& path, std::string& made) {
    for (;;) {
        made = own_name_beside(path);
        int fd = open_retrying(made, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
}

// A result: another run may be writing the same name (two runs of one
// document). That run holds the lock of its file from its making to the
// rename of its finished text over it; this run waits for that first, with
// the directory unlocked, and then looks again. The old file is opened for
// writing only to show that it could be written (a read-only one stays
// refused, 75); the new one is made beside it, locked, given its permission
// bits and renamed over it, all under the directory's lock. A file this
// user may not replace (another user's in a sticky directory) is refused by
// the rename, 75, before anything is written.
int create_result(const std::string& path) {
    for (;;) {
        int held = -1; // the old result, locked by another run
        {
            ScratchLock creating(parent_of(path));
            remove_left_by_dead_runs(parent_of(path));
            mode_t mode = 0;
            bool keep_mode = false;
            long long old_bytes = 0; // on the disk, where it has no other name
            int old = open_retrying(path, O_WRONLY | O_NOFOLLOW);
            if (old < 0 && errno != ENOENT) raise_file_error(FileStep::open_write, errno, path);
            if (old >= 0) {
                refuse_unless_regular(old);
                struct stat st;
                keep_mode = fstat(old, &st) == 0;
                mode = st.st_mode & 0777;
                if (keep_mode && st.st_nlink == 1)
                    old_bytes = static_cast<long long>(st.st_blocks) * 512;
                if (flock(old, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR))
                    held = old;
            }
            if (held < 0) {
                std::string made;
                int fd = create_beside(path, made);
                if (fd < 0) {
                    int error = errno;
                    if (old >= 0) close(old);
                    raise_file_error(FileStep::open_write, error, path);
                }
                stop_not_blocking(fd);
                (void)flock(fd, LOCK_EX | LOCK_NB); // nobody else knows of it yet
                if ((keep_mode && fchmod(fd, mode) != 0) ||
                    rename(made.c_str(), path.c_str()) != 0) {
                    int error = errno;
                    unlink(made.c_str());
                    close(fd);
                    if (old >= 0) close(old);
                    raise_file_error(FileStep::open_write, error, path);
                }
                // The old file has lost its name, and where it had no
                // other, its close frees its blocks: a large one's goes on
                // meanwhile. For a small one a thread costs more than it
                // saves (200 runs of a result of one page took 1.08 times
                // as long).
                if (old_bytes >= close_behind_from)
                    close_behind(old);
                else if (old >= 0)
                    close(old);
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

FileHandle open_for_reading(std::string path, bool by_alias) {
    int fd = open_retrying(path, O_RDONLY);
    if (fd < 0) raise_file_error(FileStep::open_read, errno, path);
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

FileHandle file_open_descriptor(int fd, bool writing) {
    if (fd < 0) raise_error(52);
    return add_open_file(fd, writing ? Access::write : Access::read, {});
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
    return ScratchLock(parent_of(resolve_directories_of(name)));
}

FileHandle file_open_create(std::string_view name, int record_length) {
    std::string path = resolve_written_name(name);
    if (record_length < 1 || record_length > text_max) raise_error(5);
    int flags = is_scratch_name(path) ? O_NOFOLLOW : 0;
    int fd = open_retrying(path, O_RDWR | O_CREAT | flags);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        fd = open_retrying(path, O_RDONLY | flags); // a read-only file: reading only
    if (fd < 0) raise_file_error(FileStep::open_record, errno, path);
    refuse_unless_regular(fd);
    return add_open_file(fd, Access::record, std::move(path));
}
