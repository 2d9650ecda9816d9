#include "console/system_console.h"

#include <cstdlib>
#include <string_view>
#include <unistd.h>

#include "console/console.h"
#include "console/terminal.h"

namespace {

bool truecolor_terminal() {
    const char* value = std::getenv("COLORTERM");
    if (!value) return false;
    std::string_view v = value;
    return v == "truecolor" || v == "24bit";
}

// A terminal that says it cannot address the cursor, or says nothing of
// what it is, gets the screens as plain text.
bool addressable_terminal() {
    const char* value = std::getenv("TERM");
    if (!value) return false;
    std::string_view v = value;
    return !v.empty() && v != "dumb";
}

} // namespace

SystemConsole::SystemConsole() : keyboard_(STDIN_FILENO, clock_) {
    Devices devices;
    devices.keyboard = &keyboard_;
    devices.clock = &clock_;
    devices.plain = !isatty(STDOUT_FILENO) || !addressable_terminal();
    if (devices.plain) {
        devices.display = &plain_.emplace(STDOUT_FILENO, STDERR_FILENO);
    } else {
        devices.display = &terminal_.emplace(STDOUT_FILENO, clock_, truecolor_terminal());
        devices.speaker = &speaker_.emplace();
    }
    console_use(devices);
    install_signal_handlers();
    if (!devices.plain) terminal_enter(STDIN_FILENO, STDOUT_FILENO);
}

SystemConsole::~SystemConsole() {
    // The last screen stays on the terminal, as far as it fits, rather than
    // a notice that would ask for a larger window when nothing is left to see.
    if (terminal_) terminal_->finish();
    console_finish();
    terminal_leave();
}
