/*
 * Reads the capacity first, so non-pipes and pipes already large enough stay untouched.
 */
#include "text/pipe_size.h"

#include <fcntl.h>

void grow_pipe(int fd) {
    const int size = fcntl(fd, F_GETPIPE_SZ);
    if (size < 0 || size >= large_pipe_size) return;
    (void)fcntl(fd, F_SETPIPE_SZ, large_pipe_size);
}
