#include "console/panels.h"

#include "console/console.h"
#include "run/run.h"
#include "run/run_state.h"

void show_error_box(Integer kind) {
    statement(300);
    run.outcome = outcome_error;
    console_locate(20, 3);
    if (kind == box_multiple_arguments)
        console_write_line("   Multiple arguments given: must provide HTML document name only");
    if (kind == box_no_filename)
        console_write_line("                        * *  No filename chosen * *");
    if (kind == box_line_too_long) {
        console_write_line(
            "             * *  Line length of document is more than 900 characters! * *");
        run.outcome = outcome_error_noted;
    }
    console_pause(5);
    finish_run();
}

void show_menu_footer(Integer mode) {
    statement(50);
    (void)mode;
}
