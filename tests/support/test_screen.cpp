/*
 * Draws a fixed screen through the console operations, or runs one of three short modes, with
 * end_program closing each mode that raises no error.
 */
#include "support/test_screen.h"

#include <string>

#include "console/console.h"
#include "state/endings.h"

void draw_test_screen() {
    console_colour(7, 1);
    console_clear();
    // Every glyph, codes 0 to 255, on rows 1 to 4.
    std::string glyphs;
    for (int code = 0; code < 256; ++code)
        glyphs += static_cast<char>(code);
    // The starts are 0, 80, 160 and 240; substr cuts the last piece to the 16 glyphs that remain.
    for (int start = 0; start < 256; start += 80) {
        console_locate(1 + start / 80, 1);
        console_write(std::string_view(glyphs).substr(static_cast<size_t>(start), 80));
    }
    // Every foreground (16 to 31 blinking) on every background, rows 6 to 9.
    for (int pair = 0; pair < 256; ++pair) {
        // Pair 133, for example, gives foreground 16 on background 5 at row 7, column 54.
        console_colour(pair / 8, pair % 8);
        console_locate(6 + pair / 80, 1 + pair % 80);
        console_write(std::string(1, static_cast<char>('A' + pair % 26)));
    }
    // The last cell of the screen: writing it must not scroll.
    console_colour(14, 4);
    console_locate(25, 80);
    console_write("Z");
    console_colour(7, 0);
    console_locate(15, 33);
}

void run_test_mode(const std::string& mode) {
    if (mode == "screen") {
        draw_test_screen();
        console_pause(600);
    } else if (mode == "read") {
        console_colour(7, 0);
        console_clear();
        console_locate(10, 1);
        console_write("Answer:");
        console_colour(11, 5);
        console_locate(10, 20);
        Text answer = console_read_line();
        console_colour(7, 0);
        console_locate(12, 1);
        console_write("[" + answer + "]");
    } else if (mode == "error") {
        console_colour(7, 0);
        console_clear();
        // The statement number is set before the error is raised, because control does not come
        // back from there.
        statement(712);
        raise_error(53);
    }
    // A mode that matches no name draws nothing and comes straight here.
    end_program(exit_converted);
}
