// The close of a file whose last name is gone frees its blocks, and where
// the file system discards freed blocks on the disk at once, the close
// waits for the disk: 30 ms for a result of 140 MB replaced, 0.5 to 1 ms
// for one of a page. The close of a large one is made on a thread of its
// own while the run goes on.
#pragma once

// The bytes on the disk from which a file's close is worth a thread.
constexpr long long close_behind_from = 1024 * 1024;

// Closes `fd` on a thread of its own, or here where no thread can be had.
// Nothing may use the descriptor afterwards; errors of the close are not
// looked at (nothing was written through it).
void close_behind(int fd) noexcept;

// Waits for every close_behind made so far to be over.
void wait_for_closes_behind() noexcept;
