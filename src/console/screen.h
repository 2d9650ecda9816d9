// The 80x25 text screen that every drawing goes to: cells of a code page 437
// glyph with a foreground and a background colour, a cursor and the current
// colours. Displays show it; they never draw on their own.
#pragma once

#include <cstdint>

constexpr int screen_rows = 25;
constexpr int screen_columns = 80;

struct Cell {
    uint8_t glyph = ' ';
    uint8_t foreground = 7; // 0 to 31; 16 to 31 blink
    uint8_t background = 0; // 0 to 7
    bool operator==(const Cell&) const = default;
};

struct Screen {
    Cell cells[screen_rows][screen_columns];
    int row = 1;    // cursor, 1 to 25
    int column = 1; // 1 to 80, or 81 after writing column 80: the line end is deferred
    uint8_t foreground = 7;
    uint8_t background = 0;

    Cell& at(int r, int c) { return cells[r - 1][c - 1]; }
    const Cell& at(int r, int c) const { return cells[r - 1][c - 1]; }
};
