// The ways a run ends. Every ending is thrown and unwinds to run_program,
// which closes every open file (keeping what was written), switches the
// speaker off, restores the terminal and returns the exit status to main.
#pragma once

// Exit statuses.
constexpr int exit_converted = 0;
constexpr int exit_failed = 1;
constexpr int exit_quit = 2;
constexpr int exit_break = 130;

// Ends the program at once with `status`; or, when `signal` is not 0, the
// process dies of that signal once the terminal is restored, so that the
// caller sees the run was interrupted.
struct ProgramEnd {
    int status;
    int signal = 0;
};

// Ends the run through the closing screen: the routines below the run
// sequence that end the run (a message box, the menu's quit) throw this, and
// run_program shows the closing screen for the outcome in the run state.
// `status` is the exit status that screen ends with, so a caller that only
// wants to know how the run ends can take it as any other ending.
struct RunFinish : ProgramEnd {};

[[noreturn]] void end_program(int status, int signal_number = 0);

// Ends the run with the closing screen for the outcome now recorded.
[[noreturn]] void end_run();

// The exit status the closing screen ends with for an outcome.
int finish_status(int outcome);
