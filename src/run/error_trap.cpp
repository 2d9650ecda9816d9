#include "console/console.h"
#include "run/run.h"
#include "run/run_state.h"

void error_trap(const RunError& error) {
    statement(10);
    console_colour(7, 0);
    Text report = "Error " + std::to_string(error.code) + " (" + error_name(error.code) +
                  ") on or near line " + std::to_string(error.statement);
    console_write_line(report);
    end_program(exit_failed);
}
