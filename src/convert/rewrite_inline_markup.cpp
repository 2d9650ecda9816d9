#include <algorithm>
#include <string_view>

#include "convert/convert.h"
#include "run/run_state.h"

// Every rewriting shortens the line or keeps its length, so the edits are
// made in place on the line's own storage: no new text is built.

namespace {

// Position of the first `first` or, when the line holds none, of the first
// `second`; 0 when it holds neither.
int find_either(std::string_view line, std::string_view first, std::string_view second) {
    int p = text_find(line, first);
    return p > 0 ? p : text_find(line, second);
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
    if (int p = find_either(line, "<p>", "<P>"); p > 0) replace_at(line, p, 3, 0);

    statement(152); // emphasis: the first opening tag and the first closing tag
    if (int p = find_either(line, "<EM>", "<em>"); p > 0) {
        replace_at(line, p, 4, '_');
        int q = find_either(line, "</EM>", "</em>");
        statement(155);
        if (q > 1) replace_at(line, q, 5, '_');
    }

    statement(156); // quote entity, at most two of them
    if (int p = text_find(line, "&quot"); p > 1) {
        replace_quote(line, p);
        if (int q = text_find(line, "&quot"); q > 1) replace_quote(line, q);
    }

    statement(160); // a link line keeps what follows the first `">` of the line
    if (text_find(line, "href=") > 0) {
        int q = text_find(line, "\">");
        if (q < 6)
            line.clear();
        else
            line.erase(0, static_cast<size_t>(q + 1));
    }
}
