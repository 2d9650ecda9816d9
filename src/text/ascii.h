// ASCII case: only a to z and A to Z have a case; every other byte (code
// page 437 letters included) stays as it is.
#pragma once

#include <string>
#include <string_view>

inline char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string ascii_upper(std::string_view s) {
    std::string result(s);
    for (char& c : result)
        c = ascii_upper(c);
    return result;
}

inline bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}
