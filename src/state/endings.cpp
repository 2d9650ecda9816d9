/*
 * Raises a run's ending as an exception and turns its outcome into an exit status.
 */
#include "state/endings.h"

void end_program(int status, int signal_number) {
    throw ProgramEnd{status, signal_number};
}

int finish_status(Integer outcome) {
    if (outcome == outcome_completed) return exit_converted;
    if (outcome == outcome_quit) return exit_quit;
    return exit_failed;
}
