// Text primitives: byte strings of at most 32,767 bytes, positions from 1.
// Bytes are code page 437 characters; nothing here depends on the locale.
#pragma once

#include <string>
#include <string_view>

#include "text/errors.h"

using Text = std::string;

constexpr int text_max = 32767;

// a + b; error 5 when the result would exceed text_max.
Text text_join(std::string_view a, std::string_view b);
// Appends b to a in place, with the same limit (no copy of a).
void text_append(Text& a, std::string_view b);

int text_length(std::string_view t);
// Position of the first occurrence of pattern, 0 when none. An empty text
// gives 0 even for an empty pattern; an empty pattern otherwise gives 1.
int text_find(std::string_view t, std::string_view pattern);
Text text_left(std::string_view t, int count);
Text text_mid(std::string_view t, int start, int count);
int text_code(std::string_view t);
Text text_char(int code);
Text text_spaces(int count);
Text text_repeat(int count, int code);
Text trim_left(std::string_view t);
Text trim_right(std::string_view t);
Text int_to_text(long value);
double text_to_number(std::string_view t);
// The whole number nearest `value`, halves to even, as the processor's
// default rounding gives it (without the maths library).
double nearest_whole(double value);
Integer round_to_int(double value);

// Views on a text without copying, with the same edge rules as text_left and
// text_mid; for the conversion's hot path.
std::string_view view_left(std::string_view t, int count);
std::string_view view_mid(std::string_view t, int start, int count);
inline std::string_view view_trim_right(std::string_view t) {
    size_t end = t.size();
    while (end > 0 && t[end - 1] == ' ')
        --end;
    return t.substr(0, end);
}
