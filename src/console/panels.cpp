/*
 * Draws two fixed pieces of the 80-column screen through the console calls: a framed box that
 * reports an error, and the prompt on row 24. Both place the cursor and set colours before
 * writing, and later writes go over earlier ones, so the order of the calls decides what is left
 * to see. The box also picks the outcome that its caller ends the run with.
 */
#include "console/panels.h"

#include "console/banner.h"
#include "console/console.h"
#include "state/endings.h"

namespace {

constexpr const char* box_header = "                     *+*+*+*+* ERROR CONDITION *+*+*+*+*";

// Frame glyphs: single top and bottom edges, double sides.
constexpr int frame_top_left = 214;
constexpr int frame_top_right = 183;
constexpr int frame_bottom_left = 211;
constexpr int frame_bottom_right = 189;
constexpr int frame_edge = 196;
constexpr int frame_side = 186;

// One corner, 78 edge glyphs and the other corner make 1 + 78 + 1 = 80 characters, exactly a full
// row from column 1.
Text frame_edge_row(int left, int right) {
    Text row = text_char(left);
    text_append(row, text_repeat(78, frame_edge));
    text_append(row, text_char(right));
    return row;
}

} // namespace

Integer show_error_box(Integer kind) {
    StatementScope scope(300);
    // Changed below only for the over-long line. A kind that matches none of the tests still gets
    // the frame, title, chime and pause, but no message.
    Integer outcome = outcome_error;
    // The frame takes the colours the caller left.
    console_locate(17, 1);
    console_write(frame_edge_row(frame_top_left, frame_top_right));
    for (int row = 18; row <= 22; ++row) {
        console_locate(row, 1);
        console_write(text_char(frame_side));
        console_locate(row, 80);
        console_write(text_char(frame_side));
    }
    console_locate(23, 1);
    console_write(frame_edge_row(frame_bottom_left, frame_bottom_right));

    console_colour(10, 1);
    // Columns 2 to 79 become the title bar, between the sides in columns 1 and 80.
    console_locate(18, 2);
    console_write(text_spaces(78));
    console_colour(10);
    console_locate(18, 3);
    console_write_line(box_header);

    console_colour(12, 0);
    console_locate(20, 3);
    if (kind == box_multiple_arguments)
        console_write_line("   Multiple arguments given: must provide HTML document name only");
    if (kind == box_no_filename) {
        console_colour(12);
        console_locate(20, 3);
        console_write_line("                        * *  No filename chosen * *");
    }
    if (kind == box_line_too_long) {
        // Room for two lines: this wipes the top of the frame again and
        // leaves the sides of row 22 around the progress line.
        console_colour(12, 0);
        for (int row = 15; row <= 21; ++row) {
            console_locate(row, 1);
            console_write_line(text_spaces(80));
        }
        console_locate(17, 1);
        console_write_line(
            "             * *  Line length of document is more than 900 characters! * *");
        console_locate(18, 1);
        console_write_line(
            "                 * *  This is not standard for most HTML documents * *");
        outcome = outcome_error_noted;
    }

    play_chime(0.3);
    console_pause(5);
    return outcome;
}

void show_menu_footer(Integer mode) {
    StatementScope scope(50);
    // Row 24 is written without line ends: one there would scroll the screen.
    console_locate(24, 1);
    console_colour(14, 1);
    console_write(text_spaces(80));
    console_locate(24, 4);
    console_write(" Enter NUMBER of .htm File, OR Press");
    console_colour(11);
    console_write(" <ENTER>");
    console_colour(12);
    // A mode other than 1 or 2 ends the prompt after the key name.
    if (mode == 1) console_write(" To Exit Program");
    if (mode == 2) console_write(" To Continue Listing");
    // Background 0 again, so that what is written next does not carry on the footer's bar.
    console_colour(keep_colour, 0);
}
