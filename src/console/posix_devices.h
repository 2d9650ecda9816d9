// The devices of a POSIX machine: the monotonic clock and the keyboard as
// the bytes of a file descriptor.
#pragma once

#include "console/devices.h"

class MonotonicClock : public Clock {
  public:
    double now() override;
    void sleep_until(double time) override;
};

class FdKeyboard : public Keyboard {
  public:
    FdKeyboard(int fd, Clock& clock) : fd_(fd), clock_(clock) {}
    bool wait(double deadline) override;
    int read() override;

  private:
    int fd_;
    Clock& clock_;
    bool ended_ = false;
};
