#include "console/console.h"
#include "run/run.h"
#include "run/run_state.h"
#include "text/files.h"

void finish_run() {
    statement(205);
    console_colour(7, 0);
    console_clear();
    statement(210);
    if (run.wrote_listing) {
        file_close(file_open_create("dir.lst", 1));
        file_delete("dir.lst");
    }
    switch (run.outcome) {
    case outcome_completed: end_program(exit_converted);
    case outcome_quit: end_program(exit_quit);
    default: end_program(exit_failed);
    }
}
