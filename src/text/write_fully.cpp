/*
 * Offers the rest of the block to write until nothing is left, and turns whatever stops it into an
 * errno value.
 */
#include "text/write_fully.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

int write_fully(int fd, const void* data, size_t size, WhenBlocked blocked) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = ::write(fd, next, size);
        if (written > 0) {
            next += written;
            size -= static_cast<size_t>(written);
            continue;
        }
        // A write that returns 0 sets no errno, so reading it here would give a stale value.
        if (written == 0) return ENOSPC;
        int error = errno;
        if (error == EINTR) continue;
        if ((error == EAGAIN || error == EWOULDBLOCK) && blocked == WhenBlocked::wait) {
            // The result of poll is not needed: after a signal or an error the next write tells
            // how things stand.
            pollfd ready{fd, POLLOUT, 0};
            ::poll(&ready, 1, -1);
            continue;
        }
        return error;
    }
    return 0;
}
