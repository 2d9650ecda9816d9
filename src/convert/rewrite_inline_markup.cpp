#include <string_view>

#include "convert/convert.h"
#include "convert/line_scan.h"

// Every rewriting shortens the line or keeps its length, so the edits are
// made in place on the line's own storage: no new text is built. The
// patterns are found by one scan of the line, which each edit keeps up to
// date, instead of a search of the whole line for every step.

namespace {

// Position of the first `first` or, when the line holds none, of the first
// `second`; not_found when it holds neither.
uint32_t first_either(ScannedLine& line, LinePattern first, LinePattern second) {
    uint32_t p = line.find(first);
    return p != not_found ? p : line.find(second);
}

// Replaces the quote entity at `at` and the one character after its name by
// a quotation mark.
void replace_quote(ScannedLine& line, uint32_t at) {
    line.replace(at, 6, '"');
}

} // namespace

void rewrite_scanned_line(ScannedLine& line) {
    // The paragraph tag.
    if (uint32_t p = first_either(line, pat_p_lower, pat_p_upper); p != not_found) line.erase(p, 3);

    // Emphasis: the first opening tag and the first closing tag.
    if (uint32_t p = first_either(line, pat_em_upper, pat_em_lower); p != not_found) {
        line.replace(p, 4, '_');
        uint32_t q = first_either(line, pat_em_close_upper, pat_em_close_lower);
        if (q != not_found && q > 0) line.replace(q, 5, '_');
    }

    // The quote entity, at most two of them, never at the start.
    if (uint32_t p = line.find(pat_quot_lower); p != not_found && p > 0) {
        replace_quote(line, p);
        if (uint32_t q = line.find(pat_quot_lower); q != not_found && q > 0) replace_quote(line, q);
    }

    // A link line keeps what follows the first `">` of the line.
    if (line.holds(pat_href_lower)) {
        uint32_t q = line.find(pat_link_end);
        line.erase(0, q == not_found || q < 5 ? line.text().size() : q + 2);
    }
}

void rewrite_inline_markup(Text& line) {
    ScannedLine scanned(line);
    rewrite_scanned_line(scanned);
}
