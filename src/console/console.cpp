#include "console/console.h"

#include <csignal>
#include <cmath>
#include <deque>

Screen screen;

namespace {

Devices devices;
std::deque<int> typed; // keys read from the keyboard but not yet used
double tone_end = 0;   // when the tone now sounding is over
bool tone_on = false;
volatile std::sig_atomic_t break_signal = 0;
bool breaking = false;

constexpr double tick_seconds = 1.0 / 18.2;

void changed() {
    if (devices.display) devices.display->changed(screen);
}

void show() {
    if (devices.display) devices.display->show(screen);
}

double now() { return devices.clock ? devices.clock->now() : 0.0; }

void silence_if_over() {
    if (tone_on && now() >= tone_end) {
        if (devices.speaker) devices.speaker->silence();
        tone_on = false;
    }
}

// Waits for input until `deadline`, cutting off a tone when it is over.
bool wait_input(double deadline) {
    for (;;) {
        console_check_break();
        double until = tone_on && tone_end < deadline ? tone_end : deadline;
        bool ready = devices.keyboard && devices.keyboard->wait(until);
        silence_if_over();
        if (ready) return true;
        if (until >= deadline) return false;
    }
}

// Moves keys already typed out of the keyboard into `typed`.
void take_typed_keys() {
    while (devices.keyboard && devices.keyboard->wait(-HUGE_VAL)) {
        int key = devices.keyboard->read();
        if (key < 0) break;
        typed.push_back(key);
    }
}

int next_key() {
    if (!typed.empty()) {
        int key = typed.front();
        typed.pop_front();
        return key;
    }
    if (!devices.keyboard) return -1;
    while (!wait_input(HUGE_VAL)) {
    }
    return devices.keyboard->read();
}

void scroll_up() {
    for (int r = 1; r < 24; ++r)
        for (int c = 1; c <= screen_columns; ++c) screen.at(r, c) = screen.at(r + 1, c);
    for (int c = 1; c <= screen_columns; ++c)
        screen.at(24, c) = Cell{' ', screen.foreground, screen.background};
}

void line_end() {
    screen.column = 1;
    if (screen.row >= 24) {
        screen.row = 24;
        scroll_up();
    } else {
        ++screen.row;
    }
}

void put(uint8_t glyph) {
    if (screen.column > screen_columns) line_end();
    screen.at(screen.row, screen.column) = Cell{glyph, screen.foreground, screen.background};
    ++screen.column;
}

void write_text(std::string_view text) {
    console_check_break();
    if (static_cast<int>(text.size()) > 81 - screen.column && screen.column != 1) line_end();
    for (char c : text) put(static_cast<uint8_t>(c));
    changed();
}

} // namespace

void console_use(const Devices& d) {
    devices = d;
    screen = Screen{};
    typed.clear();
    tone_end = 0;
    tone_on = false;
    break_signal = 0;
    breaking = false;
}

const Devices& console_devices() { return devices; }

void console_clear() {
    for (int r = 1; r <= screen_rows; ++r)
        for (int c = 1; c <= screen_columns; ++c)
            screen.at(r, c) = Cell{' ', screen.foreground, screen.background};
    screen.row = 1;
    screen.column = 1;
    changed();
}

void console_colour(int foreground, int background) {
    if (foreground != keep_colour && (foreground < 0 || foreground > 31)) raise_error(5);
    if (background != keep_colour && (background < 0 || background > 15)) raise_error(5);
    if (foreground != keep_colour) screen.foreground = static_cast<uint8_t>(foreground);
    if (background != keep_colour) screen.background = static_cast<uint8_t>(background & 7);
}

void console_locate(int row, int column) {
    if (row < 1 || row > screen_rows || column < 1 || column > screen_columns) raise_error(5);
    screen.row = row;
    screen.column = column;
}

void console_write(std::string_view text) { write_text(text); }

void console_write_line(std::string_view text) {
    write_text(text);
    line_end();
    changed();
}

void console_write_number(long value) {
    Text number = int_to_text(value);
    number += ' ';
    console_write_line(number);
}

Text console_read_line() {
    show();
    Text line;
    for (;;) {
        int key = next_key();
        if (key < 0 || key == '\r' || key == '\n') break;
        if (key == 3) {
            console_note_break(SIGINT);
            console_check_break();
        }
        if ((key == 8 || key == 127) && !line.empty()) {
            line.pop_back();
            if (screen.column > 1) --screen.column;
            screen.at(screen.row, screen.column) =
                Cell{' ', screen.foreground, screen.background};
            show();
            continue;
        }
        if (key < 32 || key > 255 || line.size() >= 255) continue;
        line += static_cast<char>(key);
        if (!devices.plain) {
            put(static_cast<uint8_t>(key));
            show();
        }
    }
    if (devices.plain) write_text(line);
    line_end();
    changed();
    return line;
}

void console_pause(double seconds) {
    show();
    if (devices.plain || !devices.clock) return;
    double ticks = 18 * seconds + std::nearbyint(seconds / 5);
    double deadline = now() + ticks * tick_seconds;
    take_typed_keys();
    wait_input(deadline);
}

void speaker_tone(double hertz, double ticks) {
    if (hertz < 37 || hertz > 32767 || ticks < 0 || ticks >= 65536) raise_error(5);
    if (devices.plain || !devices.clock) return;
    if (tone_on && tone_end > now()) devices.clock->sleep_until(tone_end);
    double start = now();
    if (devices.speaker) devices.speaker->sound(static_cast<int>(hertz));
    tone_on = true;
    tone_end = start + ticks * tick_seconds;
}

void console_finish() {
    show();
    if (tone_on && devices.speaker) devices.speaker->silence();
    tone_on = false;
}

void console_note_break(int signal_number) { break_signal = signal_number; }

void console_check_break() {
    if (!break_signal || breaking) return;
    breaking = true;
    break_signal = 0;
    typed.clear();
    console_write_line("*Break*");
    console_write_line("Hit any key to return to system");
    show();
    if (!devices.plain) next_key();
    end_program(exit_break);
}
