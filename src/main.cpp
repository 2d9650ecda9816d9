#include <unistd.h>

#include "console/console.h"
#include "console/plain_display.h"
#include "console/posix_devices.h"
#include "run/run.h"
#include "run/run_state.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        run.arguments.emplace_back(argv[i]);

    MonotonicClock clock;
    FdKeyboard keyboard(STDIN_FILENO, clock);
    PlainDisplay display(STDOUT_FILENO);
    Devices devices;
    devices.display = &display;
    devices.keyboard = &keyboard;
    devices.clock = &clock;
    devices.plain = !isatty(STDOUT_FILENO);
    console_use(devices);
    return run_program();
}
