#include "state/endings.h"

#include "state/run_state.h"

void end_program(int status, int signal_number) {
    throw ProgramEnd{status, signal_number};
}

void end_run() {
    throw RunFinish{{finish_status(run.outcome)}};
}

int finish_status(int outcome) {
    if (outcome == outcome_completed) return exit_converted;
    if (outcome == outcome_quit) return exit_quit;
    return exit_failed;
}
