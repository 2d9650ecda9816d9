// Virtual devices for in-process tests: a clock that only moves when the
// program waits, keys scripted at given times, a speaker that records, and
// helpers to read the virtual screen.
#pragma once

#include <string>
#include <vector>

#include "console/console.h"

class VirtualClock : public Clock {
  public:
    double time = 1000.0;
    double now() override { return time; }
    void sleep_until(double t) override {
        if (t > time) time = t;
    }
};

// Keys arrive at given clock times; a wait moves the clock to the key's
// time or to the deadline, whichever comes first.
class ScriptedKeyboard : public Keyboard {
  public:
    explicit ScriptedKeyboard(VirtualClock& clock) : clock_(clock) {}
    // Bytes typed at clock time `at` (default: already typed).
    void type(const std::string& bytes, double at = 0);
    // Bytes typed `delay` seconds after the keyboard is next waited on.
    void type_after(const std::string& bytes, double delay);
    bool ended = false; // once the script is used up, input ends
    bool wait(double deadline) override;
    int read() override;

  private:
    struct Key {
        int byte;
        double at;
        bool relative;
    };
    VirtualClock& clock_;
    std::vector<Key> keys_;
    size_t next_ = 0;
};

class RecordingSpeaker : public Speaker {
  public:
    struct Event {
        int hertz; // 0 for silence
        double at;
    };
    explicit RecordingSpeaker(VirtualClock& clock) : clock_(clock) {}
    std::vector<Event> events;
    void sound(int hertz) override { events.push_back({hertz, clock_.now()}); }
    void silence() override { events.push_back({0, clock_.now()}); }

  private:
    VirtualClock& clock_;
};

class CountingDisplay : public Display {
  public:
    int shows = 0;
    int beeps = 0;
    Screen last; // the screen at the last show
    void show(const Screen& drawn) override {
        ++shows;
        last = drawn;
    }
    void beep() override { ++beeps; }
};

// A console on virtual devices, installed for the life of the object.
struct VirtualConsole {
    VirtualClock clock;
    ScriptedKeyboard keyboard{clock};
    RecordingSpeaker speaker{clock};
    CountingDisplay display;
    explicit VirtualConsole(bool plain = false);
};

// The glyphs of a screen row (1 to 25), all 80 of them.
std::string screen_row(int row);
// The same without trailing blanks.
std::string screen_text(int row);
// Foreground and background of a cell.
int fg_at(int row, int column);
int bg_at(int row, int column);
