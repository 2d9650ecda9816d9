#include "console/banner.h"
#include "console/console.h"
#include "run/run.h"
#include "state/endings.h"
#include "text/files.h"
#include "text/scratch_lock.h"

namespace {

// A closing message on the status line: row 22 in yellow on blue, the chime,
// three seconds to read it.
void show_status_line(int column, std::string_view text) {
    console_locate(22, 1);
    console_colour(14, 1);
    console_write(text_spaces(80));
    console_locate(22, column);
    console_colour(14);
    console_write_line(text);
    play_chime(0.1);
    console_colour(14, 0);
    console_pause(3);
}

} // namespace

void finish_run(Integer outcome, OwnListing& listing) {
    StatementScope scope(200);
    speaker_tone(2000, 0.06);
    show_banner();
    console_colour(14);
    console_locate(16, 9);
    if (outcome == outcome_completed) {
        console_write_line(" Processing Successfully Completed: Thanks for Using VELDO!");
        console_pause(1);
    }
    if (outcome == outcome_error_noted) show_status_line(28, "Error Noted: Leaving VELDO...");
    statement(205);
    if (outcome == outcome_quit) show_status_line(28, "Quit Selected: Leaving VELDO...");
    if (outcome == outcome_error)
        show_status_line(10, " Processing Not Completed Due To Error or No File Selected");
    console_colour(7, 0);
    console_clear();

    statement(210);
    // The listing is this run's scratch file: a file of that name that the
    // run did not write belongs to the user and stays.
    if (listing.was_written()) {
        ScratchLock lock;
        file_close(file_open_create("dir.lst", 1));
        listing.remove();
    }
    speaker_tone(2000, 0.06);
    end_program(finish_status(outcome));
}
