#include "run/run.h"

#include <new>

#include "console/banner.h"
#include "console/console.h"
#include "convert/convert.h"
#include "run/run_state.h"
#include "select/select.h"
#include "text/files.h"

namespace {

[[noreturn]] void run_sequence() {
    statement(10);
    run.version_text = "3.0";
    show_banner();
    statement(10);
    parse_argument();
    statement(10);
    convert_document();
    statement(10);
    finish_run();
}

} // namespace

int run_program() {
    int status = exit_failed;
    try {
        statement(0); // from here every RunError goes to the error trap
        try {
            run_sequence();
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
    console_finish();
    return status;
}
