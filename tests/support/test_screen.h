// What the real-terminal tests show: a screen with every glyph and every
// pair of colours, and the runs of the test program, drawn through the
// console operations. The tests run them in the program under tmux and
// in-process on virtual devices, and compare the two screens.
#pragma once

#include <string>

// Draws the test screen; leaves the cursor at row 15, column 33, colours 7
// on 0.
void draw_test_screen();

// One run of the test program, ending through end_program or a RunError:
// "screen" draws the test screen and pauses until a key; "read" reads an
// answer at row 10, column 20 in 11 on 5 and shows it on row 12; "error"
// raises error 53 with statement 712.
void run_test_mode(const std::string& mode);
