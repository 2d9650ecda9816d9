/*
 * Holds the one virtual screen and the shared console state, and changes them on behalf of the
 * callers. Drawing goes into the screen's cells first and is then offered to the display, which
 * may put it off; show and flush hand over the whole screen and end that debt. Each device pointer
 * may be null, and its step is then skipped.
 */
#include "console/console.h"

#include "console/console_state.h"
#include "console/screen_rules.h"
#include "text/interrupts.h"
#include "text/scratch_lock.h"

Screen screen;
ConsoleState console_state;

// Hands new drawing to the display, which shows it at its own pace.
void offer_drawing() {
    // The display answers true when everything is on view, so the flag is the reverse. While it
    // stays set, console_check_break offers the screen again on every 256th call.
    if (console_state.devices.display)
        console_state.unshown = !console_state.devices.display->show_at_own_pace(screen);
}

void show() {
    if (console_state.devices.display) console_state.devices.display->show(screen);
    console_state.unshown = false;
}

void flush() {
    if (console_state.devices.display) console_state.devices.display->flush(screen);
    console_state.unshown = false;
}

double now() {
    return console_state.devices.clock ? console_state.devices.clock->now() : 0.0;
}

void console_use(const Devices& d) {
    console_state.devices = d;
    set_lock_wait_notice(show_lock_wait);
    screen = Screen{};
    console_state.typed.clear();
    console_state.decoder.reset();
    console_state.tone_end = 0;
    console_state.tone_on = false;
    clear_interrupt();
    console_state.breaking = false;
    console_state.unshown = false;
    console_state.reading_view = nullptr;
    console_state.reading_editor = nullptr;
    // Without this, the end of a lock wait could copy a row saved from the former screen onto the
    // new one.
    reset_lock_notice();
}

const Devices& console_devices() {
    return console_state.devices;
}

void console_clear() {
    screen_clear(screen);
    offer_drawing();
}

void console_colour(int foreground, int background) {
    // Both colours are checked before either is stored. Backgrounds 8 to 15 are accepted but lose
    // their high bit: 12 is stored as 4.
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

void console_write(std::string_view text) {
    screen_write(screen, text);
    offer_drawing();
}

void console_write_dots(int count) {
    if (count <= 0) return;
    // The dots are offered once, after the last, and no interruption is looked at in between.
    for (int i = 0; i < count; ++i)
        screen_put(screen, '.');
    offer_drawing();
}

void console_write_line(std::string_view text) {
    screen_write(screen, text);
    screen_line_end(screen);
    offer_drawing();
}

void console_write_number(long value) {
    Text number = int_to_text(value);
    number += ' ';
    console_write_line(number);
}

void console_finish() {
    show();
    // A tone may still have time left here; it is cut off without waiting for tone_end.
    if (console_state.tone_on && console_state.devices.speaker)
        console_state.devices.speaker->silence();
    console_state.tone_on = false;
}
