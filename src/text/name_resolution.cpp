// Names as the program forms them found on the file system: each part
// ignoring case, or by its short alias where a name may answer to one.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/ascii.h"
#include "text/directory_names.h"
#include "text/errors.h"
#include "text/files.h"
#include "text/names.h"
#include "text/open_files.h"

namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// The name in `directory` first in byte order of those equal to `part`
// ignoring case, as it is read, with no list of the names made or sorted;
// empty when there is none, or when the directory cannot be read.
std::string first_equal_ignoring_case(const std::string& directory, std::string_view part) {
    DIR* dir = opendir(directory.c_str());
    if (!dir) return {};
    std::string first;
    bool found = false;
    errno = 0;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (equal_ignoring_ascii_case(name, part) && (!found || name < first)) {
            first = name;
            found = true;
        }
    }
    const bool failed = errno != 0;
    closedir(dir);
    return failed ? std::string() : first;
}

// The entry of `directory` that a part of a name denotes: the exact spelling,
// else the first name equal ignoring case, else (when `aliases` allows) the
// one whose alias it is, which `found_by` then says. Empty when there is
// none.
std::string find_entry(const std::string& directory, std::string_view part, bool aliases,
                       FoundBy& found_by) {
    found_by = FoundBy::name;
    struct stat st;
    if (fstatat(AT_FDCWD, join_path(directory, part).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return std::string(part);
    // Every alias holds a "~": without one, the first name equal ignoring
    // case is all there is to find, in one reading of the directory.
    if (!aliases || part.find('~') == std::string_view::npos)
        return first_equal_ignoring_case(directory, part);
    std::vector<std::string> names;
    if (!read_names(directory, names, false)) return {};
    for (const std::string& name : names)
        if (equal_ignoring_ascii_case(name, part)) return name;
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& n) { return n[0] == '.'; }),
                names.end());
    std::vector<std::string> short_names = assign_aliases(names);
    for (size_t i = 0; i < names.size(); ++i) {
        if (!short_names[i].empty() && equal_ignoring_ascii_case(short_names[i], part)) {
            found_by = FoundBy::alias;
            return names[i];
        }
    }
    return {};
}

// Where a name leads: each part found as find_entry finds it, the last one
// by its alias only when `last_by_alias` allows, and not looked up at all
// without `look_up_last` (when only its directory is asked for, which the
// spelling of the last part cannot change: a missing one is looked for in
// the whole directory).
ResolvedName resolve(std::string_view name, bool wildcards, bool last_by_alias,
                     bool look_up_last = true) {
    if (name.empty()) raise_error(52);
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        raise_error(68);
    for (char c : name)
        if (static_cast<unsigned char>(c) < 32 || c == 127) raise_error(64);

    // The parts of the name, with their separators taken out.
    std::vector<std::string_view> parts;
    for (size_t start = 0; start <= name.size();) {
        size_t end = start;
        while (end < name.size() && !is_separator(name[end]))
            ++end;
        parts.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    for (size_t i = 0; i < parts.size(); ++i)
        if (has_wildcards(parts[i]) && (!wildcards || i + 1 != parts.size())) raise_error(64);

    // The path so far, one component each, and how many of them were found
    // on disk (a part below a missing one cannot be looked up).
    std::vector<std::string> components;
    size_t found = 0;
    if (!is_separator(name[0])) {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) raise_error(76);
        std::string_view rest = cwd;
        while (!rest.empty()) {
            size_t end = rest.find('/');
            if (end != 0) components.emplace_back(rest.substr(0, end));
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
        found = components.size();
    }
    auto current_path = [&] {
        std::string path;
        for (const std::string& component : components)
            path += "/" + component;
        return path.empty() ? std::string("/") : path;
    };
    // The last part that names an entry: a name ending in a separator, "."
    // or ".." names a directory, which is never a file read or written.
    size_t last = parts.size() - 1;
    ResolvedName resolved;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string_view part = parts[i];
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!components.empty()) components.pop_back();
            found = std::min(found, components.size());
            continue;
        }
        std::string entry;
        FoundBy found_by = FoundBy::name;
        if (found == components.size() && !has_wildcards(part) && (i != last || look_up_last))
            entry = find_entry(current_path(), part, i != last || last_by_alias, found_by);
        if (i == last) resolved.found_by = found_by;
        if (!entry.empty()) {
            components.push_back(std::move(entry));
            ++found;
        } else {
            components.emplace_back(part);
        }
    }
    resolved.path = current_path();
    return resolved;
}

} // namespace

NameParts split_name(std::string_view name) {
    size_t cut = name.find_last_of("/\\");
    cut = cut == std::string_view::npos ? 0 : cut + 1;
    return {name.substr(0, cut), name.substr(cut)};
}

std::string resolve_name(std::string_view name, bool wildcards) {
    return resolve(name, wildcards, true).path;
}

ResolvedName resolve_read_name(std::string_view name) {
    return resolve(name, false, true);
}

std::string resolve_written_name(std::string_view name) {
    return resolve(name, false, false).path;
}

std::string resolve_directories_of(std::string_view name) {
    return resolve(name, false, false, false).path;
}

std::string result_file_name(std::string_view document) {
    std::string name(document.substr(0, document.find('.')));
    name += ".ASC";
    return name;
}

bool name_reaches(std::string_view name, const std::string& path, const FileIdentity& identity) {
    const std::string reached = resolve_name(name);
    if (reached == path) return true;
    struct stat st;
    return stat(reached.c_str(), &st) == 0 && identity_of(st) == identity;
}
