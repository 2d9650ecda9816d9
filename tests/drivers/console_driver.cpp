// A program for the real-terminal tests: the console on the system's
// devices, driven through the endings of a run.
//
//   console_driver MODE PIDFILE
//
// MODE is one of run_test_mode's, "crash": the test screen, then abort, or
// "fault": the test screen, then a memory fault.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "console/console.h"
#include "console/system_console.h"
#include "console/terminal.h"
#include "run/run.h"
#include "support/test_screen.h"

// In a sanitizer build, a memory fault goes straight to the console's own
// crash handler and then to the default action, as in a normal build. The
// sanitizer's report would otherwise scroll the screen that the tests check.
extern "C" __attribute__((used)) const char* __asan_default_options() {
    return "handle_segv=0:handle_sigbus=0";
}

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (argc > 2) {
        if (std::FILE* f = std::fopen(argv[2], "w")) {
            std::fprintf(f, "%d\n", static_cast<int>(getpid()));
            std::fclose(f);
        }
    }
    int status = exit_failed;
    int ending_signal = 0;
    {
        SystemConsole console;
        try {
            try {
                if (mode == "crash" || mode == "fault") {
                    draw_test_screen();
                    console_pause(0);
                    if (mode == "crash") std::abort();
                    // A write to a page that cannot be written: a real fault,
                    // which no sanitizer check catches before it happens.
                    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                    *static_cast<volatile int*>(page) = 1;
                }
                run_test_mode(mode);
            } catch (const RunError& error) {
                error_trap(error);
            }
        } catch (const ProgramEnd& end) {
            status = end.status;
            ending_signal = end.signal;
        }
    }
    // As the program does: the terminal first, then death by the signal.
    if (ending_signal) die_of_signal(ending_signal);
    return status;
}
