#include "text/scratch_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "text/interrupts.h"

namespace {

int locks_held = 0;
// The directory is locked by some ScratchLock of this run: a lock taken
// inside it has it already (a second one would wait for the first).
bool directory_locked = false;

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
    if (directory_locked) return;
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
    directory_ = true;
    directory_locked = true;
    ++locks_held;
}

ScratchLock::ScratchLock(int fd) : fd_(fd) {
    if (fd_ >= 0) ++locks_held;
}

ScratchLock ScratchLock::holding(int fd) {
    return ScratchLock(fd);
}

ScratchLock::ScratchLock(ScratchLock&& other) noexcept
    : fd_(other.fd_), directory_(other.directory_) {
    other.fd_ = -1;
    other.directory_ = false;
}

ScratchLock::~ScratchLock() {
    if (fd_ < 0) return;
    close(fd_); // the last descriptor of the lock: it goes with it
    if (directory_) directory_locked = false;
    --locks_held;
}

bool scratch_lock_held() {
    return locks_held > 0;
}
