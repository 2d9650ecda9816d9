// Names for the rows of parameterised suites, so that a failing row shows
// in ctest as what it tests: the row's number (which keeps names unique),
// then its description with every other character than a letter or a digit
// turned into one "_".
#pragma once

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

inline std::string case_name(size_t index, std::string_view what) {
    std::string name = std::to_string(index) + "_";
    for (char c : what) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (name.back() != '_')
            name += '_';
        if (name.size() >= 48) break;
    }
    while (name.back() == '_')
        name.pop_back();
    return name;
}

// A row's bytes for its PrintTo, in double quotes on one line: a quote, a
// backslash and every byte outside printable ASCII as a C escape ("\t",
// "\x1b", "\xe9"), so that what a failing row shows reads the same whatever
// the terminal and whatever the bytes.
inline std::string quoted_bytes(std::string_view bytes) {
    std::string text = "\"";
    for (char c : bytes) {
        unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': text += "\\\""; break;
        case '\\': text += "\\\\"; break;
        case '\t': text += "\\t"; break;
        case '\r': text += "\\r"; break;
        case '\n': text += "\\n"; break;
        default:
            if (byte >= 32 && byte < 127) {
                text += c;
            } else {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\x%02x", byte);
                text += escape;
            }
        }
    }
    return text + "\"";
}
