// The interruption a signal records (SIGINT, SIGTERM, SIGHUP), kept at the
// bottom layer so that the file primitives can act on it while they wait.
#pragma once

// Thrown by a wait or a long read that found an interruption recorded: it
// unwinds the steps under way (letting go of the files and locks they hold)
// to the run's end, which shows the Break ending.
struct Interrupted {};

// Records an interruption (from a signal handler: async-signal-safe). A
// hang-up or termination outranks an interrupt key, whose ending waits for a
// key; a later interrupt key does not replace it.
void note_interrupt(int signal_number);
// The signal recorded and not yet acted on, 0 when none.
int recorded_interrupt();
void clear_interrupt();
// Throws Interrupted when an interruption is recorded.
void check_interrupt();
