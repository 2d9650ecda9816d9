/*
 * Keeps the cursor and cells of a Screen in step as text arrives: screen_write passes each
 * character to screen_put, which may first call screen_line_end, which scrolls when the cursor is
 * on row 24 or below.
 */
#include "console/screen_rules.h"

#include <algorithm>

void screen_scroll(Screen& screen) {
    // From the top down, so that each row is copied before it is overwritten.
    for (int r = 1; r < 24; ++r)
        for (int c = 1; c <= screen_columns; ++c)
            screen.at(r, c) = screen.at(r + 1, c);
    for (int c = 1; c <= screen_columns; ++c)
        screen.at(24, c) = Cell{' ', screen.foreground, screen.background};
}

void screen_line_end(Screen& screen) {
    screen.column = 1;
    if (screen.row >= 24) {
        screen.row = 24;
        screen_scroll(screen);
    } else {
        ++screen.row;
    }
}

void screen_put(Screen& screen, uint8_t glyph) {
    if (screen.column > screen_columns) screen_line_end(screen);
    screen.at(screen.row, screen.column) = Cell{glyph, screen.foreground, screen.background};
    ++screen.column;
}

void screen_write(Screen& screen, std::string_view text) {
    // At column 71 there are 81 - 71 = 10 cells left: 10 characters stay, 11 start on the next
    // row.
    if (static_cast<int>(text.size()) > 81 - screen.column && screen.column != 1)
        screen_line_end(screen);
    for (char c : text)
        screen_put(screen, static_cast<uint8_t>(c));
}

void screen_clear(Screen& screen) {
    // One row of blanks, copied to the others whole.
    Cell* first = screen.cells[0];
    std::fill(first, first + screen_columns, Cell{' ', screen.foreground, screen.background});
    for (int r = 1; r < screen_rows; ++r)
        std::copy(first, first + screen_columns, screen.cells[r]);
    screen.row = 1;
    screen.column = 1;
}
