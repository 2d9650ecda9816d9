// The machine behind the console: what shows the screen, the keyboard, the
// clock and the speaker. Real ones drive the terminal; tests use virtual ones.
#pragma once

#include <string_view>

#include "console/screen.h"

struct Display {
    virtual ~Display() = default;
    // A moment when the user can read the screen (a pause, a read, the end
    // of the run): everything drawn so far must be visible now.
    virtual void show(const Screen& screen) = 0;
    // Drawing happened; a display may show it now or wait for later, at its
    // own pace (a conversion draws a dot every 50 lines). True when all of it
    // is on view; false while some is still to be shown: the console then
    // offers it again from long loops.
    virtual bool show_at_own_pace(const Screen& screen) {
        (void)screen;
        return true;
    }
    // The program is about to wait (for a tone to end, or after a signal):
    // what was drawn should be on view, though this is no moment for the
    // user to read the screen.
    virtual void flush(const Screen& screen) { (void)screen; }
    // A key that the line being read has no room for.
    virtual void beep() {}
    // A line for the user that is no part of the screen, told at once where
    // the screen is not shown as it is drawn (plain mode). True when told;
    // false when the display shows it on the screen instead.
    virtual bool notice(std::string_view line) {
        (void)line;
        return false;
    }
};

struct Clock {
    virtual ~Clock() = default;
    virtual double now() = 0; // seconds, monotonic
    // Sleeps until the clock reads `time` (nothing to do when it has passed);
    // a signal may end the sleep early, so callers look at the clock again.
    virtual void sleep_until(double time) = 0;
};

struct Keyboard {
    virtual ~Keyboard() = default;
    // Waits until an input byte is ready or the clock reaches `deadline`;
    // true when a byte is ready. A deadline in the past only polls. A signal
    // may end the wait early (false before the deadline).
    virtual bool wait(double deadline) = 0;
    // The next input byte, waiting for it; -1 when input has ended.
    virtual int read() = 0;
};

struct Speaker {
    virtual ~Speaker() = default;
    virtual void sound(int hertz) = 0;
    virtual void silence() = 0;
};

struct Devices {
    Display* display = nullptr;
    Keyboard* keyboard = nullptr;
    Clock* clock = nullptr;
    Speaker* speaker = nullptr;
    // Plain mode: output is not a terminal. Pauses and tones take no time and
    // lines are read from standard input as they stand.
    bool plain = false;
};
