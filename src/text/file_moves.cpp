// Deleting and renaming files, and giving a finished result its name.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "text/file_errors.h"
#include "text/files.h"
#include "text/names.h"
#include "text/open_files.h"

namespace {

// Gives the open file `fd` the name `made`: by the descriptor itself where
// the kernel allows it (older ones keep that to privileged processes), else
// by its entry in /proc, whose lookup costs a good deal more. 0, or the
// error of the link.
int link_open_file(int fd, const std::string& made) {
    if (linkat(fd, "", AT_FDCWD, made.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return errno;
    std::string open_path = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, open_path.c_str(), AT_FDCWD, made.c_str(), AT_SYMLINK_FOLLOW) == 0
               ? 0
               : errno;
}

// Links the open file `fd` under a name of this run's own beside `to_path`
// and renames that over `to_path`. A file that has lost its last name
// meanwhile (another program removed it) cannot be linked: 70. False, with
// nothing changed, where the system cannot link an open file at all (no
// /proc, or a file system without links).
bool place_open_file(int fd, const std::string& to_path, const std::string& from_path) {
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_nlink == 0) raise_error(70);
    std::string made;
    for (;;) {
        made = own_name_beside(to_path);
        const int error = link_open_file(fd, made);
        if (error == 0) break;
        if (error == EEXIST) continue;
        if (error == ENOENT && access("/proc/self/fd", F_OK) == 0) raise_error(70);
        return false;
    }
    if (rename(made.c_str(), to_path.c_str()) != 0) {
        int error = errno;
        unlink(made.c_str());
        raise_file_error(FileStep::replace, error, from_path);
    }
    return true;
}

} // namespace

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
        if (errno == ENOENT) continue; // gone since it was listed
        raise_file_error(FileStep::remove, errno, file);
    }
    if (!deleted) raise_error(53);
}

void file_rename(std::string_view old_name, std::string_view new_name) {
    if (old_name.empty() || new_name.empty()) raise_error(64);
    std::string old_path = resolve_written_name(old_name);
    std::string new_path = resolve_written_name(new_name);
    if (is_open_in_program(old_path) || is_open_in_program(new_path)) raise_error(55);
    struct stat st;
    if (lstat(old_path.c_str(), &st) != 0) raise_file_error(FileStep::rename, errno, old_path);
    // An existing file of the new name is never replaced.
    if (lstat(new_path.c_str(), &st) == 0) raise_error(58);
    if (!is_directory(parent_of(new_path))) raise_error(76);
    int result =
        renameat2(AT_FDCWD, old_path.c_str(), AT_FDCWD, new_path.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS))
        result = rename(old_path.c_str(), new_path.c_str()); // checked above
    if (result != 0) raise_file_error(FileStep::rename, errno, old_path);
}

void file_replace(std::string_view from, const KeptFile& from_file, std::string_view to,
                  const FileIdentity& to_identity) {
    std::string from_path = resolve_written_name(from);
    std::string to_path = resolve_written_name(to);
    if (is_open_in_program(from_path) || is_open_in_program(to_path)) raise_error(55);
    struct stat replaced, st;
    if (lstat(to_path.c_str(), &replaced) != 0) raise_file_error(FileStep::replace, errno, to_path);
    if (identity_of(replaced) != to_identity) raise_error(70);
    if (lstat(from_path.c_str(), &st) != 0) raise_file_error(FileStep::replace, errno, from_path);
    if (identity_of(st) != from_file.identity()) raise_error(70);
    // The result keeps the permission bits of the file it replaces.
    if ((st.st_mode & 0777) != (replaced.st_mode & 0777))
        (void)fchmod(from_file.fd_, replaced.st_mode & 0777);
    if (place_open_file(from_file.fd_, to_path, from_path)) {
        // The name it was written under goes, unless another file has
        // taken it meanwhile.
        if (lstat(from_path.c_str(), &st) == 0 && identity_of(st) == from_file.identity())
            unlink(from_path.c_str());
        return;
    }
    if (rename(from_path.c_str(), to_path.c_str()) != 0)
        raise_file_error(FileStep::replace, errno, from_path);
}
