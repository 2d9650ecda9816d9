// Runs one step of the program the way the run sequence does: an ending
// that asks for the closing screen gets it there and then.
#pragma once

#include "run/run.h"
#include "state/endings.h"

template <class Step> void run_step(Step step) {
    try {
        step();
    } catch (const RunFinish&) {
        finish_run();
    }
}
