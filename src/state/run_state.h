// The state that the routines of a run share, from the program's start to
// its end.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "text/text.h"

// How the run ends, as the closing screen tells it.
constexpr Integer outcome_completed = 0;    // the document was converted
constexpr Integer outcome_error = -1;       // refused by a message box, or no document found
constexpr Integer outcome_quit = -2;        // the user quit the menu
constexpr Integer outcome_error_noted = -3; // an over-long line stopped the conversion

struct RunState {
    // The document to convert, as the argument or the menu named it; during
    // the second pass, the intermediate file read back.
    Text source_name;
    // The name of the result, formed from the document's name.
    Text output_name;
    // The line being read or converted (the listing's lines in the menu,
    // the document's lines in the conversion).
    Text line_text;
    // The version shown on the banner.
    Text version_text;
    // How the run ends (one of the outcomes above).
    Integer outcome = outcome_completed;
    // The filtered line held a horizontal rule: a line of dashes follows it.
    bool rule_pending = false;
    // The last line written was empty, so an empty line now is left out.
    bool blank_seen = false;
    // Names listed by the document menu, entry k for menu number k (entry 0
    // is unused).
    std::vector<Text> menu_names;
    // The files of the last listing written: each listed name (as the menu
    // reads it back, base name, ".", extension) with the path on disk of the
    // entry it stood for when the listing was made.
    std::vector<std::pair<Text, std::string>> listed_files;
    // The document the menu chose, as the listing fixed it: its path on
    // disk, opened as it stands. Empty when the document is found by its
    // name.
    std::string source_file;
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
