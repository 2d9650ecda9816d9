#include "console/system_console.h"
#include "run/run.h"
#include "run/run_state.h"
#include "select/options.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        run.arguments.emplace_back(argv[i]);
    if (std::optional<int> status = answer_options(run.arguments)) return *status;
    SystemConsole console;
    return run_program();
}
