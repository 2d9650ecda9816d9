/*
 * Strings random pieces together into one line per call. The generator state is all that carries
 * over from one line to the next, so a line depends on the seed and on the calls before it.
 */
#include "support/markup_lines.h"

#include <string_view>

std::string LineMaker::line() {
    static const char* const pieces[] = {
        "<p>",
        "<P>",
        "<em>",
        "<EM>",
        "</em>",
        "</EM>",
        "&quot",
        "&QUOT",
        ";",
        "href=",
        "HREF=",
        "\">",
        "\"",
        ">",
        "<",
        "<hr>",
        "<HR>",
        " ",
        "   ",
        "title>",
        "TITLE>",
        "cript Last Revised",
        "<BODY",
        "<body>",
        "a",
        "word",
        "\t",
        "\x1b",
        "&",
        "<",
        "<e",
        "m>",
        "<E",
        "M>",
        "</",
        "em>",
        "&qu",
        "ot",
        "hre",
        "f=",
        "<h",
        "r>",
        "<H",
        "R>",
        "<p",
        "p>",
        "tit",
        "le>",
        "cript Last",
        " Revised",
        "<a href=\"x.htm\">",
        "</a>",
        "x",
        "&amp;",
        "<b>",
        "</b>",
        "=",
        "\x80",
        "\xff",
        "<<",
        ">>",
        "\"\">",
    };
    constexpr unsigned count = sizeof pieces / sizeof pieces[0];
    std::string s;
    // Now and then a long line, whose patterns and tags cross the
    // 64-byte blocks the routines work in.
    unsigned n = below(8) == 0 ? below(250) : below(24);
    for (unsigned i = 0; i < n; ++i) {
        std::string_view piece = pieces[below(count)];
        // A piece left out still uses up its turn, so the line gets shorter. The split pieces stay
        // in, and two halves can still join into a whole rule or title.
        if (!rare_markup_ && (piece == "<hr>" || piece == "<HR>" || piece == "title>" ||
                              piece == "TITLE>" || piece == "cript Last Revised"))
            continue;
        s += piece;
    }
    if (below(8) == 0) s = std::string(below(4), ' ') + s + std::string(below(4), ' ');
    if (s.size() > 900) s.resize(900);
    return s;
}

// A xorshift step, then the remainder, from 0 to n - 1. The seed must not be 0, since the shifts
// would never leave it, and n must not be 0 either.
unsigned LineMaker::below(unsigned n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<unsigned>(state_ % n);
}
