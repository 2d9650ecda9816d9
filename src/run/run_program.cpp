#include "run/run.h"

#include <new>

#include "console/banner.h"
#include "console/console.h"
#include "convert/convert.h"
#include "run/run_state.h"
#include "select/select.h"
#include "text/files.h"
#include "text/interrupts.h"
#include "text/scratch_lock.h"
#include "text/version.h"

namespace {

[[noreturn]] void run_sequence() {
    statement(10);
    run.version_text = program_version;
    show_banner();
    statement(10);
    parse_argument();
    statement(10);
    convert_document();
    statement(10);
    finish_run();
}

// A listing this run wrote and no ending removed (the Break ending, a
// hang-up, the error screen) goes as well. Failures are ignored: nothing is
// left to report them to.
void remove_own_listing() {
    if (!run.wrote_listing) return;
    try {
        ScratchLock lock;
        run.wrote_listing = false;
        file_delete("dir.lst");
    } catch (const RunError&) {
    } catch (const Interrupted&) {
        // A further signal cut the wait short.
    }
}

} // namespace

int run_program() {
    int status = exit_failed;
    try {
        statement(0); // from here every RunError goes to the error trap
        try {
            try {
                run_sequence();
            } catch (const Interrupted&) {
                // A signal recorded while files or locks were held: with the
                // steps unwound, its Break ending is shown now.
                console_check_break();
                end_program(exit_failed); // not reached: the signal is still recorded
            }
        } catch (const RunError& error) {
            error_trap(error);
        } catch (const std::bad_alloc&) {
            // Memory ran out: the failing step ends on the error screen as
            // any other, with the code for that.
            error_trap(RunError{7, current_statement});
        }
    } catch (const ProgramEnd& end) {
        status = end.status;
        run.ending_signal = end.signal;
    }
    file_close_all();
    remove_own_listing();
    console_finish();
    return status;
}
