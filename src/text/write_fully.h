// Writing a whole block to a descriptor.
#pragma once

#include <cstddef>

// What write_fully does when the descriptor would block (one left in
// non-blocking mode by another program).
enum class WhenBlocked { give_up, wait };

// Writes all `size` bytes of `data` to `fd`, going on after short writes and
// interruptions. Returns 0 when everything was written, else the errno of
// the failure (ENOSPC for a write that took nothing). Async-signal-safe: it
// calls only write and poll, so signal handlers use it too.
int write_fully(int fd, const void* data, size_t size, WhenBlocked blocked = WhenBlocked::give_up);
