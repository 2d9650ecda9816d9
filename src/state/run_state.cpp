/*
 * Keeps the run's shared state and resets it with the statement number.
 */
#include "state/run_state.h"

RunState run;

void reset_run_state() {
    run = RunState{};
    current_statement = 0;
}
