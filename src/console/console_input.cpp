#include <cmath>
#include <csignal>

#include "console/console.h"
#include "console/console_state.h"
#include "console/screen_rules.h"

// Waits until input is ready or the clock reaches `deadline`; true when
// ready. A tone is cut off when it is over; a recorded signal is looked at
// each time the wait wakes up, and a wake-up by a signal brings the display
// up to date (a resize draws it anew).
bool wait_input(double deadline) {
    for (;;) {
        console_check_break();
        double until = console_state.tone_on && console_state.tone_end < deadline
                           ? console_state.tone_end
                           : deadline;
        bool ready;
        if (console_state.devices.keyboard) {
            ready = console_state.devices.keyboard->wait(until);
        } else {
            if (console_state.devices.clock) console_state.devices.clock->sleep_until(until);
            ready = false;
        }
        silence_if_over();
        if (ready) return true;
        double t = now();
        if (t >= deadline) return false;
        if (t < until) flush();
    }
}

// Moves the bytes console_state.typed so far out of the keyboard into `console_state.typed`.
void take_typed_keys() {
    while (console_state.devices.keyboard && console_state.devices.keyboard->wait(now())) {
        int byte = console_state.devices.keyboard->read();
        if (byte < 0) break;
        console_state.typed.push_back(static_cast<uint8_t>(byte));
    }
}

// The next input byte: what was taken first, then the keyboard, waiting
// until `deadline`.
int next_byte(double deadline) {
    if (!console_state.typed.empty()) {
        int byte = console_state.typed.front();
        console_state.typed.pop_front();
        return byte;
    }
    if (!console_state.devices.keyboard) return input_ended;
    if (!wait_input(deadline)) return no_byte;
    int byte = console_state.devices.keyboard->read();
    return byte < 0 ? input_ended : byte;
}

namespace {

// The next key, decoded from the bytes of the terminal; key_ended once input
// has ended.
int next_key() {
    for (;;) {
        double deadline = console_state.decoder.pending() ? now() + key_sequence_timeout : HUGE_VAL;
        int byte = next_byte(deadline);
        if (byte < 0) {
            int key = console_state.decoder.timeout();
            if (key != key_none) return key;
            if (byte == input_ended) return key_ended;
            continue;
        }
        int key = console_state.decoder.feed(static_cast<uint8_t>(byte));
        if (key != key_none) return key;
    }
}

// The cell of character `offset` of the line being read. A line that grows
// past row 24 scrolls the screen up, as writing would; one that starts on
// row 25 is cut at the end of that row (false).
bool line_cell(LineView& view, size_t offset, int& row, int& column) {
    int cell = view.column - 1 + static_cast<int>(offset);
    row = view.row + cell / screen_columns;
    column = cell % screen_columns + 1;
    while (row > 24 && view.row <= 24) {
        screen_scroll(screen);
        --view.row;
        --row;
    }
    return row <= screen_rows;
}

} // namespace

// Puts the cursor at `position` of the line; the end of a line that fills
// its last row exactly is just after column 80 of that row.
void place_cursor(LineView& view, size_t position) {
    int row, column;
    if (position > 0 && (static_cast<size_t>(view.column - 1) + position) % screen_columns == 0) {
        line_cell(view, position - 1, row, column);
        ++column;
    } else {
        line_cell(view, position, row, column);
    }
    screen.row = row < screen_rows ? row : screen_rows;
    screen.column = row <= screen_rows ? column : screen_columns + 1;
}

namespace {

// Echoes the line in the current colours, blanks what it no longer covers
// and puts the cursor at its editing position.
void draw_line(LineView& view, const LineEditor& editor) {
    const Text& text = editor.text;
    size_t end = text.size() > view.drawn ? text.size() : view.drawn;
    for (size_t i = 0; i < end; ++i) {
        int row, column;
        if (!line_cell(view, i, row, column)) break;
        uint8_t glyph = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
        screen.at(row, column) = Cell{glyph, screen.foreground, screen.background};
    }
    view.drawn = text.size();
    place_cursor(view, editor.position);
}

// Standard input, in plain mode: the answer is the next line as it stands
// (control characters dropped, at most 255 characters); the end of input is
// an empty answer. The answer is put on the screen as if it had been console_state.typed.
Text read_plain_line() {
    show();
    Text line;
    for (;;) {
        int byte = next_byte(HUGE_VAL);
        if (byte < 0 || byte == '\n') break;
        if (byte < 32 || byte == 127) continue;
        if (line.size() < line_max) line += static_cast<char>(byte);
    }
    for (char c : line)
        screen_put(screen, static_cast<uint8_t>(c));
    screen_line_end(screen);
    offer_drawing();
    return line;
}

void interrupt(int signal_number) {
    console_note_break(signal_number);
    console_check_break();
}

} // namespace

Text console_read_line() {
    console_check_break();
    if (console_state.devices.plain) return read_plain_line();
    if (screen.column > screen_columns) screen_line_end(screen);
    LineEditor editor;
    LineView view{screen.row, screen.column};
    // The Break ending finishes the line being read; however the read ends,
    // it is no longer there.
    struct Reading {
        Reading(LineView& v, const LineEditor& e) {
            console_state.reading_view = &v;
            console_state.reading_editor = &e;
        }
        ~Reading() {
            console_state.reading_view = nullptr;
            console_state.reading_editor = nullptr;
        }
    } reading(view, editor);
    show();
    for (;;) {
        int key = next_key();
        if (key == key_ended) key = key_enter; // the end of input ends the answer
        switch (edit_line(editor, key)) {
        case EditResult::unchanged: break;
        case EditResult::changed:
            draw_line(view, editor);
            show();
            break;
        case EditResult::full:
            if (console_state.devices.display) console_state.devices.display->beep();
            break;
        case EditResult::interrupt: interrupt(SIGINT); break;
        case EditResult::done:
            place_cursor(view, editor.text.size());
            screen_line_end(screen);
            offer_drawing();
            return editor.text;
        }
    }
}

void console_pause(double seconds) {
    console_check_break();
    show();
    if (console_state.devices.plain || !console_state.devices.clock) return;
    double ticks = 18 * seconds + nearest_whole(seconds / 5);
    double deadline = now() + ticks * tick_seconds;
    // Keys console_state.typed before the pause do not end it; they stay for the next read.
    take_typed_keys();
    wait_input(deadline);
}
