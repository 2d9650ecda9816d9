// Code page 437 glyphs as UTF-8, for showing the screen on a terminal.
#pragma once

#include <cstdint>
#include <string_view>

// The UTF-8 form of the glyph of a code page 437 byte (codes 0 to 31 and
// 127 included: the screen shows them as pictures, not as controls).
std::string_view cp437_utf8(uint8_t code);

// The code page 437 code (128 to 255) whose glyph is the Unicode character
// `code_point`, or -1 when none is (for keys typed on a UTF-8 terminal).
int cp437_from_code_point(uint32_t code_point);
