#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/system_console.h"
#include "console/terminal.h"
#include "run/run.h"
#include "select/options.h"

namespace {

// Standard input, output or error left closed by the caller is opened on
// /dev/null, so that no file the run opens takes its number and gets the
// screen text written into it or is read as the keyboard.
void open_closed_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            (void)open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
}

// A run makes and frees its larger buffers several times over (each pass's
// blocks, each read of a directory). The heap keeps what is freed at its top,
// up to a few megabytes, instead of handing it back to the system and asking
// for it again each time, and grows half a megabyte at a time. Only the pages
// written to take memory.
void keep_freed_memory() {
#ifdef __GLIBC__
    mallopt(M_TRIM_THRESHOLD, 4 << 20);
    mallopt(M_TOP_PAD, 512 << 10);
#endif
}

} // namespace

int main(int argc, char** argv) {
    keep_freed_memory();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // Answered before the descriptors are mended: help asked for with its
    // output closed must fail, not vanish into /dev/null.
    // The workers of the first pass: VELDO_THREADS, or (0) as many as the
    // document's size and the processors call for.
    ConvertShape shape;
    shape.lines.workers = parse_worker_count(std::getenv("VELDO_THREADS"));
    // A filter has no screen and nothing to restore: signals keep their
    // usual effect.
    if (filter_requested(arguments)) return run_filter(shape);
    if (std::optional<int> status = answer_options(arguments)) return *status;
    open_closed_standard_descriptors();
    ProgramEnd end{exit_failed};
    {
        SystemConsole console;
        end = run_program(arguments, shape);
    }
    // The terminal has its settings back and the files are closed: a run
    // ended by a signal now dies of it, so a calling shell stops its loop.
    if (end.signal) die_of_signal(end.signal);
    return end.status;
}
