// The console operations: the only way any routine draws, reads keys, waits
// or sounds a tone. They work on the virtual screen and hand it to the
// display at every moment the user could read it.
#pragma once

#include <string_view>

#include "console/devices.h"
#include "console/screen.h"
#include "text/text.h"

// The screen as drawn so far.
extern Screen screen;

// Installs the devices the console works through, and resets the screen to
// blank white on black with the cursor home.
void console_use(const Devices& devices);
const Devices& console_devices();

constexpr int keep_colour = -1;

void console_clear();
void console_colour(int foreground, int background = keep_colour);
void console_locate(int row, int column);
void console_write(std::string_view text);
void console_write_line(std::string_view text);
void console_write_number(long value);
Text console_read_line();
void console_pause(double seconds);
void speaker_tone(double hertz, double ticks);

// Shows the screen as it stands (the end of the run), and cuts off any tone.
void console_finish();

// The interrupt keys and signals only record; this turns a recorded
// interruption into the Break ending. It is looked at in every pause, key
// wait, line read and tone, and between the blocks of a conversion; drawing
// never ends the run.
void console_check_break();
// Whether an interruption is recorded and not yet acted on.
bool console_break_pending();
// Writes `count` progress dots as that many console_write(".") would, but
// leaves a recorded interruption to the caller's next console_check_break:
// for a caller that has to stop other work before the run can end.
void console_write_dots(int count);
// Records an interruption (from a signal handler: async-signal-safe).
void console_note_break(int signal_number);
