#include "console/console.h"

#include <cmath>
#include <csignal>
#include <deque>

#include "console/keys.h"
#include "console/line_editor.h"
#include "state/endings.h"
#include "text/interrupts.h"
#include "text/scratch_lock.h"

Screen screen;

namespace {

constexpr double tick_seconds = 1.0 / 18.2;
constexpr int no_byte = -1;     // none came in time
constexpr int input_ended = -2; // none will come
constexpr int key_ended = -2;

// Where a line being read starts on the screen, and how much of it is drawn.
struct LineView {
    int row;
    int column;
    size_t drawn = 0;
};

Devices devices;
std::deque<uint8_t> typed; // bytes taken from the keyboard but not yet used
KeyDecoder decoder;
double tone_end = 0; // when the tone now sounding is over
bool tone_on = false;
bool breaking = false;
bool unshown = false; // drawing that the display has not shown yet
// The line being read, while one is.
LineView* reading_view = nullptr;
const LineEditor* reading_editor = nullptr;

// Hands new drawing to the display, which shows it at its own pace.
void offer_drawing() {
    if (devices.display) unshown = !devices.display->show_at_own_pace(screen);
}

void show() {
    if (devices.display) devices.display->show(screen);
    unshown = false;
}

void flush() {
    if (devices.display) devices.display->flush(screen);
    unshown = false;
}

double now() {
    return devices.clock ? devices.clock->now() : 0.0;
}

int break_status(int signal_number) {
    return signal_number == SIGINT ? exit_break : 128 + signal_number;
}

void silence_if_over() {
    if (tone_on && now() >= tone_end) {
        if (devices.speaker) devices.speaker->silence();
        tone_on = false;
    }
}

// Waits until input is ready or the clock reaches `deadline`; true when
// ready. A tone is cut off when it is over; a recorded signal is looked at
// each time the wait wakes up, and a wake-up by a signal brings the display
// up to date (a resize draws it anew).
bool wait_input(double deadline) {
    for (;;) {
        console_check_break();
        double until = tone_on && tone_end < deadline ? tone_end : deadline;
        bool ready;
        if (devices.keyboard) {
            ready = devices.keyboard->wait(until);
        } else {
            if (devices.clock) devices.clock->sleep_until(until);
            ready = false;
        }
        silence_if_over();
        if (ready) return true;
        double t = now();
        if (t >= deadline) return false;
        if (t < until) flush();
    }
}

// Moves the bytes typed so far out of the keyboard into `typed`.
void take_typed_keys() {
    while (devices.keyboard && devices.keyboard->wait(now())) {
        int byte = devices.keyboard->read();
        if (byte < 0) break;
        typed.push_back(static_cast<uint8_t>(byte));
    }
}

// The next input byte: what was taken first, then the keyboard, waiting
// until `deadline`.
int next_byte(double deadline) {
    if (!typed.empty()) {
        int byte = typed.front();
        typed.pop_front();
        return byte;
    }
    if (!devices.keyboard) return input_ended;
    if (!wait_input(deadline)) return no_byte;
    int byte = devices.keyboard->read();
    return byte < 0 ? input_ended : byte;
}

// The next key, decoded from the bytes of the terminal; key_ended once input
// has ended.
int next_key() {
    for (;;) {
        double deadline = decoder.pending() ? now() + key_sequence_timeout : HUGE_VAL;
        int byte = next_byte(deadline);
        if (byte < 0) {
            int key = decoder.timeout();
            if (key != key_none) return key;
            if (byte == input_ended) return key_ended;
            continue;
        }
        int key = decoder.feed(static_cast<uint8_t>(byte));
        if (key != key_none) return key;
    }
}

// While a run waits for another run's lock: the notice, on row 25 of the
// screen (the row nothing scrolls into) unless the display tells it on its
// own, and the row as it was once the wait is over. The cursor and the
// colours stay as they are.
constexpr std::string_view waiting_text = "Waiting for another run in this directory";
Cell row_under_notice[screen_columns];
bool notice_on_screen = false;

void show_lock_wait(bool waiting) {
    if (!devices.display) return;
    if (waiting) {
        if (devices.display->notice(waiting_text)) return;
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

void scroll_up() {
    for (int r = 1; r < 24; ++r)
        for (int c = 1; c <= screen_columns; ++c)
            screen.at(r, c) = screen.at(r + 1, c);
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
    if (static_cast<int>(text.size()) > 81 - screen.column && screen.column != 1) line_end();
    for (char c : text)
        put(static_cast<uint8_t>(c));
    offer_drawing();
}

// The cell of character `offset` of the line being read. A line that grows
// past row 24 scrolls the screen up, as writing would; one that starts on
// row 25 is cut at the end of that row (false).
bool line_cell(LineView& view, size_t offset, int& row, int& column) {
    int cell = view.column - 1 + static_cast<int>(offset);
    row = view.row + cell / screen_columns;
    column = cell % screen_columns + 1;
    while (row > 24 && view.row <= 24) {
        scroll_up();
        --view.row;
        --row;
    }
    return row <= screen_rows;
}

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
// an empty answer. The answer is put on the screen as if it had been typed.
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
        put(static_cast<uint8_t>(c));
    line_end();
    offer_drawing();
    return line;
}

void interrupt(int signal_number) {
    console_note_break(signal_number);
    console_check_break();
}

} // namespace

void console_use(const Devices& d) {
    devices = d;
    set_lock_wait_notice(show_lock_wait);
    screen = Screen{};
    typed.clear();
    decoder.reset();
    tone_end = 0;
    tone_on = false;
    clear_interrupt();
    breaking = false;
    unshown = false;
    reading_view = nullptr;
    reading_editor = nullptr;
    notice_on_screen = false;
}

const Devices& console_devices() {
    return devices;
}

void console_clear() {
    for (int r = 1; r <= screen_rows; ++r)
        for (int c = 1; c <= screen_columns; ++c)
            screen.at(r, c) = Cell{' ', screen.foreground, screen.background};
    screen.row = 1;
    screen.column = 1;
    offer_drawing();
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

void console_write(std::string_view text) {
    write_text(text);
}

void console_write_dots(int count) {
    if (count <= 0) return;
    for (int i = 0; i < count; ++i)
        put('.');
    offer_drawing();
}

bool console_break_pending() {
    return recorded_interrupt() != 0;
}

void console_write_line(std::string_view text) {
    write_text(text);
    line_end();
    offer_drawing();
}

void console_write_number(long value) {
    Text number = int_to_text(value);
    number += ' ';
    console_write_line(number);
}

Text console_read_line() {
    console_check_break();
    if (devices.plain) return read_plain_line();
    if (screen.column > screen_columns) line_end();
    LineEditor editor;
    LineView view{screen.row, screen.column};
    // The Break ending finishes the line being read; however the read ends,
    // it is no longer there.
    struct Reading {
        Reading(LineView& v, const LineEditor& e) {
            reading_view = &v;
            reading_editor = &e;
        }
        ~Reading() {
            reading_view = nullptr;
            reading_editor = nullptr;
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
            if (devices.display) devices.display->beep();
            break;
        case EditResult::interrupt: interrupt(SIGINT); break;
        case EditResult::done:
            place_cursor(view, editor.text.size());
            line_end();
            offer_drawing();
            return editor.text;
        }
    }
}

void console_pause(double seconds) {
    console_check_break();
    show();
    if (devices.plain || !devices.clock) return;
    double ticks = 18 * seconds + std::nearbyint(seconds / 5);
    double deadline = now() + ticks * tick_seconds;
    // Keys typed before the pause do not end it; they stay for the next read.
    take_typed_keys();
    wait_input(deadline);
}

void speaker_tone(double hertz, double ticks) {
    if (!(hertz >= 37 && hertz <= 32767 && ticks >= 0 && ticks < 65536)) raise_error(5);
    console_check_break();
    if (devices.plain || !devices.clock) return;
    flush();
    // The tone before plays to its end, then this one starts and plays on
    // while the program goes on.
    while (tone_on && now() < tone_end) {
        devices.clock->sleep_until(tone_end);
        console_check_break();
    }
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

void console_note_break(int signal_number) {
    note_interrupt(signal_number);
}

void console_check_break() {
    // Long loops call this for every line: drawing that waits for its frame
    // is looked at now and then, not at every call (the clock costs).
    static unsigned calls = 0;
    if (unshown && (++calls & 255) == 0) offer_drawing();
    int signal_number = recorded_interrupt();
    if (!signal_number) return;
    // The ending waits for a key: a run holding a lock lets it go first, so
    // that no other run waits on this one's user. The steps unwind to the
    // end of the run, which comes back here.
    if (scratch_lock_held()) throw Interrupted{};
    // A second interruption while the Break ending waits ends it at once.
    if (breaking) end_program(break_status(signal_number), signal_number);
    breaking = true;
    clear_interrupt();
    if (reading_view) {
        // The line being read ends where its text ends.
        place_cursor(*reading_view, reading_editor->text.size());
        line_end();
        reading_view = nullptr;
        reading_editor = nullptr;
    }
    typed.clear();
    decoder.reset();
    console_write_line("*Break*");
    console_write_line("Hit any key to return to system");
    show();
    // Only a user at the keyboard can press the key: a hang-up or a
    // termination ends at once, and plain mode never waits.
    if (!devices.plain && signal_number == SIGINT) {
        take_typed_keys();
        typed.clear();
        next_byte(HUGE_VAL);
    }
    end_program(break_status(signal_number), signal_number);
}
