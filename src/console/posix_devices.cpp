#include "console/posix_devices.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <poll.h>
#include <unistd.h>

double MonotonicClock::now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void MonotonicClock::sleep_until(double time) {
    for (;;) {
        double left = time - now();
        if (left <= 0) return;
        timespec ts{static_cast<time_t>(left), static_cast<long>(std::fmod(left, 1.0) * 1e9)};
        if (nanosleep(&ts, nullptr) != 0 && errno == EINTR) return; // the caller looks at signals
    }
}

bool FdKeyboard::wait(double deadline) {
    if (ended_) return true; // the end of input is always ready
    for (;;) {
        double left = deadline - clock_.now();
        int timeout = left <= 0 ? 0 : std::isinf(left) ? -1 : static_cast<int>(left * 1000) + 1;
        pollfd p{fd_, POLLIN, 0};
        int n = ::poll(&p, 1, timeout);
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
