// What the console operations share, and the steps several of them take:
// for the console's own files only (the layers above use console.h).
#pragma once

#include <cstdint>
#include <deque>

#include "console/console.h"
#include "console/keys.h"
#include "console/line_editor.h"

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

struct ConsoleState {
    Devices devices;
    std::deque<uint8_t> typed; // bytes taken from the keyboard but not yet used
    KeyDecoder decoder;
    double tone_end = 0; // when the tone now sounding is over
    bool tone_on = false;
    bool breaking = false; // the Break ending is under way
    bool unshown = false;  // drawing that the display has not shown yet
    // The line being read, while one is.
    LineView* reading_view = nullptr;
    const LineEditor* reading_editor = nullptr;
};

// The console's state, from console_use on.
extern ConsoleState console_state;

// Hands new drawing to the display, which shows it at its own pace.
void offer_drawing();
// A moment the user can read the screen: all of it on view.
void show();
// The program is about to wait: what was drawn should be on view.
void flush();
// The clock, in seconds (0 without one).
double now();

// Cuts a tone off once its time is over.
void silence_if_over();
// Waits until input is ready or the clock reaches `deadline`; true when
// ready. Looks at a recorded interruption each time it wakes up.
bool wait_input(double deadline);
// Moves the bytes typed so far out of the keyboard into the typed bytes.
void take_typed_keys();
// The next input byte, waiting until `deadline`: no_byte when none came,
// input_ended when none will.
int next_byte(double deadline);
// Puts the cursor at `position` of the line being read.
void place_cursor(LineView& view, size_t position);

// The notice of a wait for another run's lock (set as the text layer's
// lock-wait notice), and its state made new.
void show_lock_wait(bool waiting);
void reset_lock_notice();
