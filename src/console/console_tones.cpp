#include "console/console.h"
#include "console/console_state.h"

void silence_if_over() {
    if (console_state.tone_on && now() >= console_state.tone_end) {
        if (console_state.devices.speaker) console_state.devices.speaker->silence();
        console_state.tone_on = false;
    }
}

void speaker_tone(double hertz, double ticks) {
    if (!(hertz >= 37 && hertz <= 32767 && ticks >= 0 && ticks < 65536)) raise_error(5);
    console_check_break();
    if (console_state.devices.plain || !console_state.devices.clock) return;
    flush();
    // The tone before plays to its end, then this one starts and plays on
    // while the program goes on.
    while (console_state.tone_on && now() < console_state.tone_end) {
        console_state.devices.clock->sleep_until(console_state.tone_end);
        console_check_break();
    }
    double start = now();
    if (console_state.devices.speaker)
        console_state.devices.speaker->sound(static_cast<int>(hertz));
    console_state.tone_on = true;
    console_state.tone_end = start + ticks * tick_seconds;
}
