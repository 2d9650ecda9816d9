// The run sequence and its endings.
#pragma once

#include <string>
#include <vector>

#include "convert/convert.h"
#include "state/endings.h"
#include "state/own_listing.h"
#include "text/errors.h"

// Runs the program on its arguments: banner, argument, conversion, closing
// screen. Whatever ends the run is caught here; every open file is then
// closed, keeping what was written, a listing this run wrote is removed,
// and how the program ends (its exit status, or the signal it is to die
// of) is returned to main.
// `shape` is how the conversion's passes run (the workers the environment
// asks for).
ProgramEnd run_program(const std::vector<std::string>& arguments, const ConvertShape& shape = {});

// The filter (veldo -): the document from standard input, its text to
// standard output, no screen; an early end says why in one line on standard
// error. The exit status.
int run_filter(const ConvertShape& shape = {});

// The error screen for a failure; ends the program.
[[noreturn]] void error_trap(const RunError& error);
// The closing screen for an outcome, which removes the listing this run
// wrote; ends the program.
[[noreturn]] void finish_run(Integer outcome, OwnListing& listing);
