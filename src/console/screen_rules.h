// The rules of the text screen, on a screen of cells and nothing else: the
// cursor moves on after each character, the line end after column 80 waits
// for the next character, a line end on row 24 scrolls rows 1 to 24 up (row
// 25 never scrolls), and a text longer than the rest of its row starts on
// the next one.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/screen.h"

// Rows 2 to 24 move up one; row 24 becomes blank in the current colours.
void screen_scroll(Screen& screen);
// The cursor goes to column 1 of the next row, scrolling from row 24.
void screen_line_end(Screen& screen);
// One glyph at the cursor in the current colours, after a line end left
// waiting.
void screen_put(Screen& screen, uint8_t glyph);
// A text: on the next row when it is longer than the rest of this one
// (81 minus the column) and the cursor is not at column 1.
void screen_write(Screen& screen, std::string_view text);
// Every cell blank in the current colours, the cursor home.
void screen_clear(Screen& screen);
