#include "run/run.h"

#include <new>

#include "console/banner.h"
#include "console/console.h"
#include "convert/convert.h"
#include "select/select.h"
#include "text/files.h"
#include "text/interrupts.h"

namespace {

// Every way the run can end. The steps return the ending they come to, or
// raise one; only run_caught catches them.
struct Ending {
    enum class Kind { closing, error, interrupted, program_end };
    Kind kind = Kind::closing;
    Integer outcome = outcome_completed; // closing
    RunError error{0, 0};                // error
    ProgramEnd end{exit_failed};         // program_end
};

template <class Steps> Ending run_caught(Steps&& steps) {
    Ending ending;
    try {
        ending.outcome = steps().outcome;
    } catch (const ProgramEnd& end) {
        ending.kind = Ending::Kind::program_end;
        ending.end = end;
    } catch (const RunError& error) {
        ending.kind = Ending::Kind::error;
        ending.error = error;
    } catch (const Interrupted&) {
        // A signal recorded while files or locks were held: the steps have
        // unwound, letting go of them.
        ending.kind = Ending::Kind::interrupted;
    } catch (const std::bad_alloc&) {
        // Memory ran out: the failing step ends on the error screen as any
        // other, with the code for that.
        ending.kind = Ending::Kind::error;
        ending.error = RunError{7, current_statement};
    }
    return ending;
}

// Banner, argument and conversion: the ending they come to.
ClosingEnding run_sequence(const std::vector<std::string>& arguments, const ConvertShape& shape,
                           OwnListing& listing) {
    statement(10);
    show_banner();
    auto names = parse_argument(arguments, listing);
    if (const ClosingEnding* ending = std::get_if<ClosingEnding>(&names)) return *ending;
    return convert_document(std::get<DocumentNames>(names), shape);
}

// The screen an ending shows, which ends the program in its turn (or fails,
// and ends it otherwise).
[[noreturn]] ClosingEnding show_ending(const Ending& ending, OwnListing& listing) {
    if (ending.kind == Ending::Kind::closing) finish_run(ending.outcome, listing);
    if (ending.kind == Ending::Kind::error) error_trap(ending.error);
    // An interruption: its Break ending, with the steps unwound.
    console_check_break();
    end_program(exit_failed); // not reached: the signal is still recorded
}

} // namespace

ProgramEnd run_program(const std::vector<std::string>& arguments, const ConvertShape& shape) {
    ProgramEnd end{exit_failed};
    {
        // Whatever ends the run, a listing it wrote goes once the files are
        // closed.
        OwnListing listing;
        Ending ending = run_caught([&] {
            statement(0); // from here every RunError goes to the error trap
            return run_sequence(arguments, shape, listing);
        });
        while (ending.kind != Ending::Kind::program_end)
            ending = run_caught([&] { return show_ending(ending, listing); });
        end = ending.end;
        file_close_all();
    }
    console_finish();
    return end;
}
