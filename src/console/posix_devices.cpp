#include "console/posix_devices.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "text/interrupts.h"

namespace {

// The interruption signals held from the look at what is recorded until the
// wait itself lets them in again (ppoll does both at once): one that comes
// between the two then wakes the wait, instead of being noticed only after
// it ends, which for a wait for a key may be never.
class InterruptsHeld {
  public:
    InterruptsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int s : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&held, s);
        pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    ~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

    // The mask to wait under: the one from before.
    const sigset_t* during_wait() const { return &before_; }

  private:
    sigset_t before_;
};

// The fraction is what is left over the whole seconds, which a double holds
// exactly (as fmod would give it, without the maths library).
timespec seconds_span(double seconds) {
    const time_t whole = static_cast<time_t>(seconds);
    return {whole, static_cast<long>((seconds - static_cast<double>(whole)) * 1e9)};
}

} // namespace

double MonotonicClock::now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void MonotonicClock::sleep_until(double time) {
    for (;;) {
        double left = time - now();
        if (left <= 0) return;
        timespec ts = seconds_span(left);
        InterruptsHeld held;
        if (recorded_interrupt()) return; // the caller looks at it
        if (ppoll(nullptr, 0, &ts, held.during_wait()) < 0 && errno == EINTR)
            return; // the caller looks at signals
    }
}

bool FdKeyboard::wait(double deadline) {
    if (ended_) return true; // the end of input is always ready
    for (;;) {
        double left = deadline - clock_.now();
        timespec span = seconds_span(std::isinf(left) || left <= 0 ? 0 : left);
        pollfd p{fd_, POLLIN, 0};
        InterruptsHeld held;
        if (recorded_interrupt()) return false; // let the caller look at it
        int n = ppoll(&p, 1, std::isinf(left) ? nullptr : &span, held.during_wait());
        if (n < 0 && errno == EINTR) return false; // let the caller look at signals
        if (n < 0) return ended_ = true;
        if (n > 0) return true;
        if (clock_.now() >= deadline) return false;
    }
}

int FdKeyboard::read() {
    if (ended_) return -1;
    for (;;) {
        unsigned char byte;
        ssize_t n = ::read(fd_, &byte, 1);
        if (n == 1) return byte;
        if (n < 0 && errno == EINTR) continue;
        ended_ = true;
        return -1;
    }
}
