// Wildcard patterns matched against the entries of a directory.
#include <string>

#include "text/ascii.h"
#include "text/names.h"

namespace {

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

bool has_wildcards(std::string_view name) {
    return name.find_first_of("*?") != std::string_view::npos;
}

bool name_matches(std::string_view pattern, const DirectoryEntry& entry) {
    return long_matches(pattern, entry.name) || short_matches(pattern, short_name(entry));
}
