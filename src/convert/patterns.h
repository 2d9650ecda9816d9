// Exact byte patterns of the filter and the rewriting, and a search for
// them that passes over a line by its least common byte.
#pragma once

#include <cstring>
#include <string_view>

// A pattern with the byte to look for first: the rarest one in ordinary
// text, so that a line without it is passed over by one memchr.
struct Pattern {
    std::string_view text;
    size_t anchor; // index in text of the byte searched for
};

// Position (from 1) of the first occurrence of the pattern, 0 when there is
// none: the result of text_find, found through the pattern's anchor byte.
inline int find_pattern(std::string_view line, const Pattern& pattern) {
    const size_t length = pattern.text.size();
    if (line.size() < length) return 0;
    const char wanted = pattern.text[pattern.anchor];
    const char* base = line.data();
    // The anchor can stand only where a whole pattern fits around it.
    const char* from = base + pattern.anchor;
    const char* last = base + (line.size() - length) + pattern.anchor;
    while (from <= last) {
        const void* hit = std::memchr(from, wanted, static_cast<size_t>(last - from) + 1);
        if (!hit) return 0;
        const char* start = static_cast<const char*>(hit) - pattern.anchor;
        size_t i = 0;
        while (i < length && start[i] == pattern.text[i])
            ++i;
        if (i == length) return static_cast<int>(start - base) + 1;
        from = static_cast<const char*>(hit) + 1;
    }
    return 0;
}
