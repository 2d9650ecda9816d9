// The Break ending: an interruption recorded by a signal or an interrupt
// key becomes the "*Break*" lines, and the end of the program by that
// signal.
#include <cmath>
#include <csignal>

#include "console/console.h"
#include "console/console_state.h"
#include "console/screen_rules.h"
#include "state/endings.h"
#include "text/interrupts.h"
#include "text/scratch_lock.h"

namespace {

int break_status(int signal_number) {
    return signal_number == SIGINT ? exit_break : 128 + signal_number;
}

} // namespace

bool console_break_pending() {
    return recorded_interrupt() != 0;
}

void console_note_break(int signal_number) {
    note_interrupt(signal_number);
}

void console_check_break() {
    // Long loops call this for every line: drawing that waits for its frame
    // is looked at now and then, not at every call (the clock costs).
    static unsigned calls = 0;
    if (console_state.unshown && (++calls & 255) == 0) offer_drawing();
    int signal_number = recorded_interrupt();
    if (!signal_number) return;
    // The ending waits for a key: a run holding a lock lets it go first, so
    // that no other run waits on this one's user. The steps unwind to the
    // end of the run, which comes back here.
    if (scratch_lock_held()) throw Interrupted{};
    // A second interruption while the Break ending waits ends it at once.
    if (console_state.breaking) end_program(break_status(signal_number), signal_number);
    console_state.breaking = true;
    clear_interrupt();
    if (console_state.reading_view) {
        // The line being read ends where its text ends.
        place_cursor(*console_state.reading_view, console_state.reading_editor->text.size());
        screen_line_end(screen);
        console_state.reading_view = nullptr;
        console_state.reading_editor = nullptr;
    }
    console_state.typed.clear();
    console_state.decoder.reset();
    console_write_line("*Break*");
    console_write_line("Hit any key to return to system");
    show();
    // Only a user at the keyboard can press the key: a hang-up or a
    // termination ends at once, and plain mode never waits.
    if (!console_state.devices.plain && signal_number == SIGINT) {
        take_typed_keys();
        console_state.typed.clear();
        next_byte(HUGE_VAL);
    }
    end_program(break_status(signal_number), signal_number);
}
