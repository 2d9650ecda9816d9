// Plain mode: output is not a terminal. At each moment the user could read
// the screen, the rows that changed since the last such moment are printed
// as UTF-8 text without trailing blanks. No escape sequences at all.
#pragma once

#include <cstdio>
#include <string>

#include "console/devices.h"

class PlainDisplay : public Display {
  public:
    // The screens go to `fd`, notices to `notice_fd`.
    PlainDisplay(int fd, int notice_fd) : fd_(fd), notice_fd_(notice_fd) {}
    void show(const Screen& screen) override;
    bool notice(std::string_view line) override;

  private:
    int fd_;
    int notice_fd_;
    Cell shown_[screen_rows][screen_columns]{};
    std::string out_;
};
