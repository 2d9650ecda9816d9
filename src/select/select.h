// Which document the run converts, and under which name the result goes.
#pragma once

#include "text/text.h"

// The command line after the program's name: the arguments joined with
// single spaces, leading spaces skipped, cut at a CR or NUL, a to z raised.
Text command_tail();

// Sets source_name and output_name from the command line, or from the
// document menu when the command line is empty.
void parse_argument();

// The document menu: lets the user choose a document of the current
// directory and sets source_name to it, or ends the run.
void choose_from_menu();
