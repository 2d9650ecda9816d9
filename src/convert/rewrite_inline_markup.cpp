#include <algorithm>
#include <string_view>

#include "convert/convert.h"
#include "convert/patterns.h"
#include "run/run_state.h"

// Every rewriting shortens the line or keeps its length, so the edits are
// made in place on the line's own storage: no new text is built.

namespace {

constexpr Pattern para_lower{"<p>", 0};
constexpr Pattern para_upper{"<P>", 0};
constexpr Pattern em_upper{"<EM>", 0};
constexpr Pattern em_lower{"<em>", 0};
constexpr Pattern em_end_upper{"</EM>", 1};
constexpr Pattern em_end_lower{"</em>", 1};
constexpr Pattern quot{"&quot", 0};
constexpr Pattern href{"href=", 4};
constexpr Pattern link_end{"\">", 1};

// Position of the first `first` or, when the line holds none, of the first
// `second`; 0 when it holds neither.
int find_either(std::string_view line, const Pattern& first, const Pattern& second) {
    int p = find_pattern(line, first);
    return p > 0 ? p : find_pattern(line, second);
}

// Replaces `count` characters at position `p` (fewer when the line ends
// first) by the one character `by`, or removes them when `by` is 0.
void replace_at(Text& line, int p, int count, char by) {
    size_t at = static_cast<size_t>(p - 1);
    size_t n = std::min(static_cast<size_t>(count), line.size() - at);
    if (by != 0) {
        line[at++] = by;
        --n;
    }
    line.erase(at, n);
}

// Replaces the quote entity at `p` and the one character after its name by a
// quotation mark.
void replace_quote(Text& line, int p) {
    replace_at(line, p, 6, '"');
}

} // namespace

void rewrite_inline_markup() {
    Text& line = run.line_text;

    statement(150); // paragraph tag
    if (int p = find_either(line, para_lower, para_upper); p > 0) replace_at(line, p, 3, 0);

    statement(152); // emphasis: the first opening tag and the first closing tag
    if (int p = find_either(line, em_upper, em_lower); p > 0) {
        replace_at(line, p, 4, '_');
        int q = find_either(line, em_end_upper, em_end_lower);
        statement(155);
        if (q > 1) replace_at(line, q, 5, '_');
    }

    statement(156); // quote entity, at most two of them
    if (int p = find_pattern(line, quot); p > 1) {
        replace_quote(line, p);
        if (int q = find_pattern(line, quot); q > 1) replace_quote(line, q);
    }

    statement(160); // a link line keeps what follows the first `">` of the line
    if (find_pattern(line, href) > 0) {
        int q = find_pattern(line, link_end);
        if (q < 6)
            line.clear();
        else
            line.erase(0, static_cast<size_t>(q + 1));
    }
}
