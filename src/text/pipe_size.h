// Pipes made as large as a process may make them without privileges.
#pragma once

// The most a pipe may hold that an unprivileged process may ask for by
// default (the system's pipe-max-size).
constexpr int large_pipe_size = 1 << 20;

// Where `fd` is a pipe (or a FIFO) that holds less than large_pipe_size
// bytes, lets it hold that many: the two ends then hand each other large
// pieces, and the reader is woken far less often for each byte. A pipe is
// never made smaller. Where it may not grow (the user's allowance for pipes
// is used up), or `fd` is no pipe, nothing changes.
void grow_pipe(int fd);
