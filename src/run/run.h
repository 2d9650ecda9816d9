// The run sequence and its two endings.
#pragma once

#include "text/errors.h"

// Runs the program: banner, argument, conversion, closing screen. Whatever
// ends the run unwinds to here; every open file is then closed, keeping what
// was written, and the exit status is returned to main. An ending by a
// signal also leaves that signal in `run.ending_signal`.
int run_program();

[[noreturn]] void error_trap(const RunError& error);
[[noreturn]] void finish_run();
