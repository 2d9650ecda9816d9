// The lines of a line file as its rules make them, read byte by byte with
// nothing clever: a line ends at CR LF, at a CR or a LF on its own, or at a
// Ctrl-Z; NULs are dropped; a last line without its line end counts when it
// has a byte, even if only NULs. The reference the faster readers are held to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct PlainLines {
    std::vector<std::string> lines;
    // A line of more than text_max characters came after the lines listed.
    bool over_long = false;
};

PlainLines plain_lines(std::string_view bytes);
