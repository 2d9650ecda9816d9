#include "text/names.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "text/ascii.h"
#include "text/errors.h"
#include "text/file_errors.h"

namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// A character that a DOS short name can hold. Bytes above 127 are not: the
// names on disk are not in the DOS code page, so they are replaced in the
// alias instead.
bool is_short_char(char ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '-':
    case '@':
    case '^':
    case '_':
    case '`':
    case '{':
    case '}':
    case '~': return true;
    default: return false;
    }
}

// The characters of one part of a name as they go into an alias: spaces and
// dots left out, letters raised, what a short name cannot hold made "_".
std::string alias_chars(std::string_view part) {
    std::string result;
    for (char c : part) {
        if (c == ' ' || c == '.') continue;
        result += is_short_char(c) ? ascii_upper(c) : '_';
    }
    return result;
}

// Aliases for the visible names of one directory, given in byte order. An
// entry gets one when its name does not fit eight-dot-three, or when it does
// but its upper-case form finds another entry first. Numbers are handed out
// in byte order of the names, skipping every short name already in use, so
// the same directory always gives the same aliases.
std::vector<std::string> assign_aliases(const std::vector<std::string>& names) {
    std::vector<std::string> aliases(names.size());
    std::set<std::string> taken;
    std::vector<bool> needs(names.size(), true);
    for (size_t i = 0; i < names.size(); ++i) {
        if (!is_short_name(names[i])) continue;
        // The first entry in byte order with a given upper-case form answers
        // to it (the exact upper-case spelling sorts first when present);
        // any later one needs an alias.
        needs[i] = !taken.insert(ascii_upper(names[i])).second;
    }
    std::map<std::string, int> next_number;
    for (size_t i = 0; i < names.size(); ++i) {
        if (!needs[i]) continue;
        std::string_view name = names[i];
        size_t dot = name.rfind('.');
        std::string base = alias_chars(name.substr(0, dot));
        std::string ext =
            dot == std::string_view::npos ? std::string{} : alias_chars(name.substr(dot + 1));
        if (base.empty()) base.assign(1, '_');
        base.resize(std::min<size_t>(base.size(), 6));
        ext.resize(std::min<size_t>(ext.size(), 3));
        std::string key = base + "." + ext;
        int& number = next_number.try_emplace(key, 1).first->second;
        for (;; ++number) {
            std::string digits = std::to_string(number);
            size_t room = digits.size() < 7 ? 7 - digits.size() : 0;
            std::string alias = base.substr(0, std::min(base.size(), room));
            alias += '~';
            alias += digits;
            if (!ext.empty()) alias += "." + ext;
            if (taken.insert(alias).second) {
                aliases[i] = alias;
                ++number;
                break;
            }
        }
    }
    return aliases;
}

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
    std::vector<std::string> names;
    if (!read_names(directory, names, false)) return {};
    for (const std::string& name : names)
        if (equal_ignoring_ascii_case(name, part)) return name;
    if (!aliases || part.find('~') == std::string_view::npos) return {}; // every alias holds one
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

// "*" matches any run of characters, "?" exactly one; ASCII case ignored.
bool long_matches(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || ascii_upper(pattern[p]) == ascii_upper(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// One field (name or extension) of an eight-dot-three name. As in DOS, "?"
// at the end of a field also matches nothing ("A?" matches A). Unlike the
// oldest DOS matching, characters after a "*" still count, so "*X" does not
// match every name.
bool field_matches(std::string_view pattern, std::string_view field) {
    size_t stem = pattern.size();
    while (stem > 0 && pattern[stem - 1] == '?')
        --stem;
    for (size_t extra = pattern.size() - stem;; --extra) {
        std::string shorter(pattern.substr(0, stem));
        shorter.append(extra, '?');
        if (long_matches(shorter, field)) return true;
        if (extra == 0) return false;
    }
}

bool short_matches(std::string_view pattern, std::string_view name) {
    size_t pdot = pattern.find('.');
    size_t ndot = name.find('.');
    std::string_view pext = pdot == std::string_view::npos ? "" : pattern.substr(pdot + 1);
    std::string_view next = ndot == std::string_view::npos ? "" : name.substr(ndot + 1);
    return field_matches(pattern.substr(0, pdot), name.substr(0, ndot)) &&
           field_matches(pext, next);
}

} // namespace

NameParts split_name(std::string_view name) {
    size_t cut = name.find_last_of("/\\");
    cut = cut == std::string_view::npos ? 0 : cut + 1;
    return {name.substr(0, cut), name.substr(cut)};
}

bool has_wildcards(std::string_view name) {
    return name.find_first_of("*?") != std::string_view::npos;
}

std::string short_name(const DirectoryEntry& entry) {
    return entry.alias.empty() ? ascii_upper(entry.name) : entry.alias;
}

bool name_matches(std::string_view pattern, const DirectoryEntry& entry) {
    return long_matches(pattern, entry.name) || short_matches(pattern, short_name(entry));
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

namespace {

// Where a name leads: each part found as find_entry finds it, the last one
// by its alias only when `last_by_alias` allows.
ResolvedName resolve(std::string_view name, bool wildcards, bool last_by_alias) {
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
        if (found == components.size() && !has_wildcards(part))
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

std::string resolve_name(std::string_view name, bool wildcards) {
    return resolve(name, wildcards, true).path;
}

ResolvedName resolve_read_name(std::string_view name) {
    return resolve(name, false, true);
}

std::string resolve_written_name(std::string_view name) {
    return resolve(name, false, false).path;
}

std::string result_file_name(std::string_view document) {
    std::string name(document.substr(0, document.find('.')));
    name += ".ASC";
    return name;
}

bool same_file(std::string_view a, std::string_view b) {
    std::string path_a = resolve_name(a);
    std::string path_b = resolve_name(b);
    if (path_a == path_b) return true;
    struct stat stat_a, stat_b;
    return stat(path_a.c_str(), &stat_a) == 0 && stat(path_b.c_str(), &stat_b) == 0 &&
           stat_a.st_dev == stat_b.st_dev && stat_a.st_ino == stat_b.st_ino;
}

bool split_short_name(std::string_view name, std::string_view& base, std::string_view& ext) {
    size_t dot = name.find('.');
    base = name.substr(0, dot);
    ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (base.empty() || base.size() > 8) return false;
    if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return false;
    return std::all_of(base.begin(), base.end(), is_short_char) &&
           std::all_of(ext.begin(), ext.end(), is_short_char);
}

bool is_short_name(std::string_view name) {
    std::string_view base, ext;
    return split_short_name(name, base, ext);
}
