#include "console/console_state.h"

namespace {

// While a run waits for another run's lock: the notice, on row 25 of the
// screen (the row nothing scrolls into) unless the display tells it on its
// own, and the row as it was once the wait is over. The cursor and the
// colours stay as they are.
constexpr std::string_view waiting_text = "Waiting for another run in this directory";
Cell row_under_notice[screen_columns];
bool notice_on_screen = false;

} // namespace

void show_lock_wait(bool waiting) {
    if (!console_state.devices.display) return;
    if (waiting) {
        if (console_state.devices.display->notice(waiting_text)) return;
        for (int c = 1; c <= screen_columns; ++c) {
            row_under_notice[c - 1] = screen.at(25, c);
            size_t at = static_cast<size_t>(c - 1);
            char glyph = at < waiting_text.size() ? waiting_text[at] : ' ';
            screen.at(25, c) = Cell{static_cast<uint8_t>(glyph), 0, 7};
        }
        notice_on_screen = true;
    } else {
        if (!notice_on_screen) return;
        for (int c = 1; c <= screen_columns; ++c)
            screen.at(25, c) = row_under_notice[c - 1];
        notice_on_screen = false;
    }
    show();
}

void reset_lock_notice() {
    notice_on_screen = false;
}
