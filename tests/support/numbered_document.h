// The documents of the tests that run the program several times in one
// directory, each told from the others by its number.
#pragma once

#include <string>

// Document k: text of its own, markup, runs of blank lines for the second
// pass to fold, and sizes from under a hundred lines to about a megabyte
// (every fifth one, converted on several threads), so that runs in one
// directory overlap.
std::string document(int k);
