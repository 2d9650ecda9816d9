// Which document the run converts, and under which name the result goes.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "state/document.h"
#include "state/endings.h"
#include "state/own_listing.h"
#include "text/text.h"

// The command line after the program's name: the arguments joined with
// single spaces, leading spaces skipped, cut at a CR or NUL, a to z raised.
Text command_tail(const std::vector<std::string>& arguments);

// The document and its result's name from the command line, or from the
// document menu when the command line is empty; or the ending of the run,
// when the menu ends it or the command line holds more than one word (after
// the error box).
std::variant<DocumentNames, ClosingEnding> parse_argument(const std::vector<std::string>& arguments,
                                                          OwnListing& listing);

// What the user chose in the menu: the entry's name as listed, and its file
// as the listing found it; with the names listed, entry k for number k
// (entry 0 is unused).
struct MenuChoice {
    Text name;
    std::string file;
    std::vector<Text> listed;
};

// The document menu: lets the user choose a document of the current
// directory; or the ending of the run, when the directory holds no document
// or the user quits. The listing file it writes is recorded in `listing`.
std::variant<MenuChoice, ClosingEnding> choose_from_menu(OwnListing& listing);
