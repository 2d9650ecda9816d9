// The two requests a command line can make instead of naming a document:
// the usage text and the version. They are answered before any screen is
// shown, so they print at once and leave the terminal alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The usage text that --help prints.
extern const char usage_text[];

// Looks at the arguments before the run starts. "--help" or "-h" alone
// prints the usage text, "--version" alone prints the version, both to
// standard output; the result is then the exit status (0, or 1 when the
// text could not be written). Otherwise the result is empty and the run goes
// on with the arguments, less a leading "--", which makes the argument after
// it a document name whatever it looks like.
std::optional<int> answer_options(std::vector<std::string>& arguments);

// Whether the arguments ask for the filter: "-" alone (standard input to
// standard output). Looked at before answer_options, so that "-- -" stays
// the document named "-".
bool filter_requested(const std::vector<std::string>& arguments);
