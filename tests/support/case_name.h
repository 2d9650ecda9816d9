// Names for the rows of parameterised suites, so that a failing row shows
// in ctest as what it tests: the row's number (which keeps names unique),
// then its description with every other character than a letter or a digit
// turned into one "_".
#pragma once

#include <cctype>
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
