#include "text/scratch_lock.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/interrupts.h"

namespace {

constexpr const char* lock_file_name = ".veldo.lock";
// How long a wait goes unremarked, and how often it looks again meanwhile.
constexpr long quiet_wait_ms = 1000;
constexpr long poll_ms = 10;

int locks_held = 0;
// The directory locked by some ScratchLock of this run (by device and
// inode, however it was named): a lock taken inside it has it already, and
// a second one would wait for the first forever.
bool directory_locked = false;
dev_t locked_device = 0;
ino_t locked_inode = 0;

LockWaitNotice wait_notice = nullptr;

long long now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void sleep_ms(long ms) {
    timespec t{0, ms * 1000000};
    nanosleep(&t, nullptr); // a signal ends it early: the caller looks again
}

bool busy(int error) {
    return error == EWOULDBLOCK || error == EINTR;
}

// The notice of a long wait, taken back however the wait ends.
class NoticeShown {
  public:
    NoticeShown() {
        if (wait_notice) wait_notice(true);
    }
    ~NoticeShown() {
        if (wait_notice) wait_notice(false);
    }
    NoticeShown(const NoticeShown&) = delete;
    NoticeShown& operator=(const NoticeShown&) = delete;
};

LockTaken wait_blocking(int fd) {
    NoticeShown notice;
    for (;;) {
        check_interrupt();
        if (flock(fd, LOCK_EX) == 0) return LockTaken::locked;
        if (errno != EINTR) return LockTaken::unsupported;
    }
}

// A lock on `fd` that this run holds from now on, or -1 (fd closed) when
// the file system cannot lock it.
int locked_or_closed(int fd) {
    try {
        if (lock_waiting(fd) == LockTaken::locked) return fd;
    } catch (...) {
        close(fd);
        throw;
    }
    close(fd);
    return -1;
}

// The lock file of a directory whose file system locks only files open
// for writing. It stays, so that every run finds the same file.
int lock_file_in(const std::string& directory) {
    std::string path =
        directory.empty() ? std::string(lock_file_name) : directory + "/" + lock_file_name;
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | flags, 0666);
    if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_RDONLY | flags);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

LockTaken lock_waiting(int fd) {
    // The usual case, nobody else using the name, takes no wait at all.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return LockTaken::locked;
    if (!busy(errno)) return LockTaken::unsupported;
    // A short wait is not worth a word: it is looked at again and again for
    // a second, then waited for with a notice until it ends.
    long long quiet_until = now_ms() + quiet_wait_ms;
    while (now_ms() < quiet_until) {
        check_interrupt();
        sleep_ms(poll_ms);
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return LockTaken::locked;
        if (!busy(errno)) return LockTaken::unsupported;
    }
    return wait_blocking(fd);
}

ScratchLock::ScratchLock(const std::string& directory) {
    const char* path = directory.empty() ? "." : directory.c_str();
    struct stat st;
    bool known = stat(path, &st) == 0;
    if (known && directory_locked && st.st_dev == locked_device && st.st_ino == locked_inode)
        return;
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) fd = locked_or_closed(fd);
    if (fd < 0) {
        int file = lock_file_in(directory);
        if (file >= 0) fd = locked_or_closed(file);
    }
    if (fd < 0) return;
    fd_ = fd;
    ++locks_held;
    // The directory is locked, whichever descriptor holds its lock.
    if (known) {
        directory_ = true;
        directory_locked = true;
        locked_device = st.st_dev;
        locked_inode = st.st_ino;
    }
}

ScratchLock::ScratchLock(int fd, bool directory) : fd_(fd), directory_(directory) {
    if (fd_ >= 0) ++locks_held;
}

ScratchLock ScratchLock::holding(int fd) {
    return ScratchLock(fd, false);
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

void set_lock_wait_notice(LockWaitNotice notice) {
    wait_notice = notice;
}
