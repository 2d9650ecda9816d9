// Run errors: the code and statement number of a failing step, and the one
// way the program ends.
#pragma once

#include <cstdint>

using Integer = int16_t;

// A failing primitive raises this; only the error trap catches it.
struct RunError {
    Integer code;
    Integer statement;
};

// Thrown to end the program. It unwinds to main, which closes every open
// file (keeping what was written), switches the speaker off, restores the
// terminal and exits with `status`; or, when `signal` is not 0, dies of that
// signal, so that the caller sees the run was interrupted.
struct ProgramEnd {
    int status;
    int signal = 0;
};

// Exit statuses.
constexpr int exit_converted = 0;
constexpr int exit_failed = 1;
constexpr int exit_quit = 2;
constexpr int exit_break = 130;

// The statement number of the step now running. Every step sets it before
// it calls a primitive, and a failing primitive reports it. Each thread has
// its own: the conversion's worker threads run steps of their own, and only
// the main thread's number is ever reported.
extern thread_local constinit Integer current_statement;
inline void statement(Integer number) {
    current_statement = number;
}

[[noreturn]] void raise_error(int code);
[[noreturn]] void end_program(int status, int signal_number = 0);

// The name of an error code ("File not found"); empty for unknown codes.
const char* error_name(int code);
