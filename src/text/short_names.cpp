// Short names: the eight-dot-three form, and the aliases of the names that
// do not fit it.
#include <algorithm>
#include <map>
#include <set>

#include "text/ascii.h"
#include "text/directory_names.h"
#include "text/names.h"

namespace {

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

} // namespace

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

std::string short_name(const DirectoryEntry& entry) {
    return entry.alias.empty() ? ascii_upper(entry.name) : entry.alias;
}
