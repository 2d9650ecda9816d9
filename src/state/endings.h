// The ways a run ends. A step that can end the run through the closing
// screen returns a ClosingEnding to its caller, up to the run sequence; a
// failing primitive raises a RunError, and an interruption Interrupted,
// which unwind to run_program; the error screen, the closing screen and the
// Break ending end the program with a ProgramEnd. run_program catches them
// all in one place, closes every open file (keeping what was written),
// switches the speaker off, restores the terminal and returns how the
// program ends to main.
#pragma once

#include "text/text.h"

// Exit statuses.
constexpr int exit_converted = 0;
constexpr int exit_failed = 1;
constexpr int exit_quit = 2;
constexpr int exit_break = 130;

// How the run ends, as the closing screen tells it.
constexpr Integer outcome_completed = 0;    // the document was converted
constexpr Integer outcome_error = -1;       // refused by a message box, or no document found
constexpr Integer outcome_quit = -2;        // the user quit the menu
constexpr Integer outcome_error_noted = -3; // an over-long line stopped the conversion

// The run goes on to the closing screen, which shows this outcome.
struct ClosingEnding {
    Integer outcome = outcome_completed;
};

// The program ends at once with `status`; or, when `signal` is not 0, the
// process dies of that signal once the terminal is restored, so that the
// caller sees the run was interrupted.
struct ProgramEnd {
    int status;
    int signal = 0;
};

[[noreturn]] void end_program(int status, int signal_number = 0);

// The exit status the closing screen ends with for an outcome.
int finish_status(Integer outcome);
