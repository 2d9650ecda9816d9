#include "text/scratch_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "text/interrupts.h"

namespace {

int locks_held = 0;

} // namespace

bool lock_waiting(int fd) {
    // The usual case, nobody else using the name, takes no wait at all.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    for (;;) {
        check_interrupt();
        if (flock(fd, LOCK_EX) == 0) return true;
        if (errno != EINTR) return false;
    }
}

ScratchLock::ScratchLock() {
    int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    bool locked = false;
    try {
        locked = lock_waiting(fd);
    } catch (...) {
        close(fd);
        throw;
    }
    if (!locked) {
        close(fd);
        return;
    }
    fd_ = fd;
    ++locks_held;
}

ScratchLock::ScratchLock(int fd) : fd_(fd) {
    if (fd_ >= 0) ++locks_held;
}

ScratchLock ScratchLock::holding(int fd) {
    return ScratchLock(fd);
}

ScratchLock::ScratchLock(ScratchLock&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

ScratchLock::~ScratchLock() {
    if (fd_ < 0) return;
    close(fd_); // the last descriptor of the lock: it goes with it
    --locks_held;
}

bool scratch_lock_held() {
    return locks_held > 0;
}
