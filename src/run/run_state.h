// The state that the routines of a run share, from the program's start to
// its end.
#pragma once

#include <string>
#include <vector>

#include "text/text.h"

// How the run ends.
constexpr Integer outcome_completed = 0;
constexpr Integer outcome_error = -1;
constexpr Integer outcome_quit = -2;
constexpr Integer outcome_error_noted = -3;

struct RunState {
    Text source_name;
    Text output_name;
    Text line_text;
    Text version_text;
    Integer outcome = outcome_completed;
    bool rule_pending = false;
    bool blank_seen = false;
    // Names listed by the document menu, entry k for menu number k (entry 0
    // is unused).
    std::vector<Text> menu_names;
    // The program's arguments, as the command line gave them.
    std::vector<std::string> arguments;
    // This run wrote the listing file, so its end removes it.
    bool wrote_listing = false;
    // The signal that ended the run (0 for none): the process dies of it
    // once the terminal has its settings back.
    int ending_signal = 0;
};

extern RunState run;

// Back to the state of a program that has just started (for tests that run
// the program in-process more than once).
void reset_run_state();
