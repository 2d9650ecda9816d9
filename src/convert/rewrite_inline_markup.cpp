#include <algorithm>
#include <string_view>

#include "convert/convert.h"
#include "convert/line_scan.h"
#include "state/run_state.h"
#include "text/bytes.h"

// Every rewriting shortens the line or keeps its length, so the edits are
// made in place on the line's own storage: no new text is built. The
// patterns are found by one scan of the line, which each edit keeps up to
// date, instead of a search of the whole line for every step.

namespace {

// Position of the first `first` or, when the line holds none, of the first
// `second`; not_found when it holds neither.
uint32_t first_either(LineScan& scan, std::string_view line, LinePattern first,
                      LinePattern second) {
    uint32_t p = scan.where(line, first);
    return p != not_found ? p : scan.where(line, second);
}

// Replaces `count` characters at 0-based `at` (fewer when the line ends
// first) by the one character `by`, or removes them when `by` is 0.
void replace_at(Text& line, LineScan& scan, uint32_t at, size_t count, char by) {
    size_t n = std::min(count, line.size() - at);
    size_t kept = by != 0 ? 1 : 0;
    if (by != 0) line[at] = by;
    copy_bytes_down(line.data() + at + kept, line.data() + at + n, line.size() - at - n);
    line.resize(line.size() - (n - kept));
    edit_scan(line, scan, at, n, by != 0 ? 1 : 0);
}

// Replaces the quote entity at `at` and the one character after its name by
// a quotation mark.
void replace_quote(Text& line, LineScan& scan, uint32_t at) {
    replace_at(line, scan, at, 6, '"');
}

} // namespace

void rewrite_scanned_line(LineScan& scan) {
    Text& line = run.line_text;

    statement(150); // paragraph tag
    if (uint32_t p = first_either(scan, line, pat_p_lower, pat_p_upper); p != not_found)
        replace_at(line, scan, p, 3, 0);

    statement(152); // emphasis: the first opening tag and the first closing tag
    if (uint32_t p = first_either(scan, line, pat_em_upper, pat_em_lower); p != not_found) {
        replace_at(line, scan, p, 4, '_');
        uint32_t q = first_either(scan, line, pat_em_close_upper, pat_em_close_lower);
        statement(155);
        if (q != not_found && q > 0) replace_at(line, scan, q, 5, '_');
    }

    statement(156); // quote entity, at most two of them, never at the start
    if (uint32_t p = scan.where(line, pat_quot_lower); p != not_found && p > 0) {
        replace_quote(line, scan, p);
        if (uint32_t q = scan.where(line, pat_quot_lower); q != not_found && q > 0)
            replace_quote(line, scan, q);
    }

    statement(160); // a link line keeps what follows the first `">` of the line
    if (scan.holds(line, pat_href_lower)) {
        uint32_t q = scan.where(line, pat_link_end);
        size_t cut = q == not_found || q < 5 ? line.size() : q + 2;
        copy_bytes_down(line.data(), line.data() + cut, line.size() - cut);
        line.resize(line.size() - cut);
        edit_scan(line, scan, 0, cut, 0);
    }
}

void rewrite_inline_markup() {
    LineScan scan;
    scan_line(run.line_text, scan);
    rewrite_scanned_line(scan);
}
