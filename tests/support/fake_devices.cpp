/*
 * Plays a keyboard script against the virtual clock and gives access to the virtual screen. wait
 * and read move the clock instead of sleeping, so a test with long delays takes no real time;
 * next_ marks the first key not yet read.
 */
#include "support/fake_devices.h"

#include <algorithm>

void ScriptedKeyboard::type(const std::string& bytes, double at) {
    for (char b : bytes)
        keys_.push_back({static_cast<unsigned char>(b), at, false});
}

void ScriptedKeyboard::type_after(const std::string& bytes, double delay) {
    for (char b : bytes)
        keys_.push_back({static_cast<unsigned char>(b), delay, true});
}

bool ScriptedKeyboard::wait(double deadline) {
    if (next_ >= keys_.size()) {
        if (ended) return true;
        clock_.sleep_until(deadline);
        return false;
    }
    Key& key = keys_[next_];
    if (key.relative) {
        // The delay counts from the first wait that sees this key.
        key.at = clock_.now() + key.at;
        key.relative = false;
        // Relative keys that follow directly arrive with this one: a string typed with a delay of
        // 2 and first waited on at 1000 comes whole at 1002.
        for (size_t i = next_ + 1; i < keys_.size() && keys_[i].relative; ++i) {
            keys_[i].at = key.at;
            keys_[i].relative = false;
        }
    }
    // A deadline in the past only polls: a key typed by now is ready.
    if (key.at <= std::max(deadline, clock_.now())) {
        clock_.sleep_until(key.at);
        return true;
    }
    clock_.sleep_until(deadline);
    return false;
}

// A key typed with type_after needs a wait first, which turns its delay into a clock time.
int ScriptedKeyboard::read() {
    if (next_ >= keys_.size()) return -1;
    clock_.sleep_until(keys_[next_].at);
    return keys_[next_++].byte;
}

VirtualConsole::VirtualConsole(bool plain) {
    Devices devices;
    devices.display = &display;
    devices.keyboard = &keyboard;
    devices.clock = &clock;
    devices.speaker = &speaker;
    devices.plain = plain;
    // The devices are pointers to members, so this object must outlive their use.
    console_use(devices);
}

std::string screen_row(int row) {
    std::string text;
    for (int c = 1; c <= screen_columns; ++c)
        text += static_cast<char>(screen.at(row, c).glyph);
    return text;
}

std::string screen_text(int row) {
    std::string text = screen_row(row);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

int fg_at(int row, int column) {
    return screen.at(row, column).foreground;
}
int bg_at(int row, int column) {
    return screen.at(row, column).background;
}
