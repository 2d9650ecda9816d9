// The state of the user's terminal: raw input while the program runs, line
// wrap off, and the signals that end or disturb the run. Saved once,
// restored on every way out, a crash included.
#pragma once

// Saves the settings of the terminal on `input_fd` (when it is one) and
// switches it to raw input: no echo, no line editing, bytes as typed. Ctrl-C
// still raises SIGINT and Ctrl-Z SIGTSTP; Ctrl-\ becomes a plain byte. Line wrap of the
// terminal on `output_fd` is switched off, so writing the last cell of a row
// never scrolls. Does nothing the second time.
void terminal_enter(int input_fd, int output_fd);

// Puts back what terminal_enter changed: the saved settings, attributes
// reset, line wrap and the cursor on; input typed but not read is dropped so
// that half a key sequence never reaches the shell. Safe to call twice, and
// from a signal handler.
void terminal_leave();

// SIGINT, SIGTERM and SIGHUP are recorded for the console's Break ending
// (an interruption that was ignored when the program started stays ignored);
// SIGWINCH is recorded for the display; SIGPIPE is ignored, so writing to a
// closed terminal fails instead of killing the program; a crash signal puts
// the terminal back and the speaker off, then takes its normal course.
// SIGTSTP (Ctrl-Z) gives the terminal its settings back and the speaker a
// rest, then stops the program; SIGCONT, after that or after a SIGSTOP,
// switches to raw input again and has the display draw everything anew.
void install_signal_handlers();

// True once after each change of the terminal's size.
bool terminal_take_resize();

// True once after the program was continued from a stop: what the terminal
// shows is no longer known.
bool terminal_take_continued();

// Ends the process by `signal_number` with that signal's default action, so
// the parent sees that the run was killed by it. Called at the very end,
// once the terminal is restored and the files are closed. Returns only when
// the signal was ignored when the program started (it stays ignored then).
void die_of_signal(int signal_number);

// The size of the terminal on `fd`; false when it is not a terminal.
bool terminal_size(int fd, int& rows, int& columns);

// A file descriptor on which a crash or the end of the run writes a silence
// (the speaker device), -1 for none.
void terminal_set_speaker_fd(int fd);
