// The entries of a directory as a listing sees them.
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

#include "text/directory_names.h"
#include "text/errors.h"
#include "text/file_errors.h"
#include "text/names.h"

// The names in a directory, "." and ".." left out, in byte order; false when
// it cannot be read (errno tells why).
bool read_names(const std::string& directory, std::vector<std::string>& names, bool visible_only) {
    DIR* dir = opendir(directory.c_str());
    if (!dir) return false;
    errno = 0;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (visible_only && name[0] == '.') continue;
        names.emplace_back(name);
    }
    int error = errno;
    closedir(dir);
    errno = error;
    if (error != 0) return false;
    std::sort(names.begin(), names.end());
    return true;
}

std::string join_path(const std::string& directory, std::string_view name) {
    std::string path = directory;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

std::vector<DirectoryEntry> list_directory(const std::string& posix_directory) {
    std::vector<std::string> names;
    if (!read_names(posix_directory, names, true))
        raise_error(file_error_code(FileStep::list, errno, posix_directory));
    std::vector<std::string> aliases = assign_aliases(names);
    std::vector<DirectoryEntry> entries;
    entries.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        std::string path = join_path(posix_directory, names[i]);
        struct stat st;
        // A link shows what it points to; a dangling one shows as itself.
        if (stat(path.c_str(), &st) != 0 && lstat(path.c_str(), &st) != 0)
            continue; // gone since the directory was read
        DirectoryEntry entry;
        entry.name = std::move(names[i]);
        entry.alias = std::move(aliases[i]);
        entry.is_directory = S_ISDIR(st.st_mode);
        entry.size = st.st_size;
        entry.modified = st.st_mtime;
        entries.push_back(std::move(entry));
    }
    return entries;
}
