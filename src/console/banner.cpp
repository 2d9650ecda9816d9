#include "console/banner.h"

#include "console/console.h"
#include "run/run_state.h"

void show_banner() {
    statement(400);
    console_colour(10, 0);
    console_clear();
    console_write_line("");
    console_write_line("   VELDO " + run.version_text);
    console_colour(14, 0);
}

void play_chime(double ticks) {
    statement(800);
    for (int f = 430; f <= 700; f += 30) {
        speaker_tone(8 * f, ticks);
        speaker_tone(10 * f, ticks);
    }
}
