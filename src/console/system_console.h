// The console on the machine the program runs on: terminal mode when
// standard output is a terminal that can address the cursor (TERM set, and
// not "dumb"), plain mode otherwise. Constructed once in
// main; it installs the devices and the signal handlers, and puts the
// terminal back when it goes (a crash puts it back from the signal handler).
#pragma once

#include <optional>

#include "console/pc_speaker.h"
#include "console/plain_display.h"
#include "console/posix_devices.h"
#include "console/terminal_display.h"

class SystemConsole {
  public:
    SystemConsole();
    ~SystemConsole();
    SystemConsole(const SystemConsole&) = delete;
    SystemConsole& operator=(const SystemConsole&) = delete;

  private:
    MonotonicClock clock_;
    FdKeyboard keyboard_;
    std::optional<PlainDisplay> plain_;
    std::optional<TerminalDisplay> terminal_;
    std::optional<PcSpeaker> speaker_;
};
