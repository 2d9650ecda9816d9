#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string_view>

#include "console/panels.h"
#include "convert/convert.h"
#include "convert/line_scan.h"
#include "run/run_state.h"

// The filter edits the line in place: every step keeps it as long or makes
// it shorter, so a line never needs new storage.

namespace {

constexpr int longest_line = 900;

void trim_in_place(Text& line) {
    line.resize(view_trim_right(line).size());
    size_t lead = 0;
    while (lead < line.size() && line[lead] == ' ')
        ++lead;
    line.erase(0, lead);
}

// Calls the rewriting for a trigger found in the line; the filter's own
// steps go on under their own statement number.
bool rewrite(LineScan& scan) {
    rewrite_scanned_line(scan);
    statement(500);
    return true;
}

// The first "<" or control character (codes 0 to 31) in [i, n), or n.
size_t next_tag_or_control(const char* s, size_t i, size_t n) {
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<'), last_control = _mm_set1_epi8(31);
    for (; i + 16 <= n; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(x, last_control), last_control);
        unsigned hits =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, lt), control)));
        if (hits) return i + static_cast<size_t>(__builtin_ctz(hits));
    }
#endif
    for (; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c <= 31 || c == '<') return i;
    }
    return n;
}

// Drops control characters (codes 0 to 31) and everything from a "<" up to
// and including the next ">". One pass does both: a control character is
// never "<" or ">", so dropping it first or on the way gives the same text.
// The text between is moved down in runs.
void strip_controls_and_tags(Text& line) {
    char* s = line.data();
    size_t n = line.size();
    size_t i = next_tag_or_control(s, 0, n);
    size_t out = i;
    while (i < n) {
        if (s[i] == '<') {
            // Inside a tag nothing is kept, up to and including its ">".
            const void* close = std::memchr(s + i + 1, '>', n - i - 1);
            if (!close) break;
            i = static_cast<size_t>(static_cast<const char*>(close) - s) + 1;
        } else {
            ++i;
        }
        size_t next = next_tag_or_control(s, i, n);
        std::memmove(s + out, s + i, next - i);
        out += next - i;
        i = next;
    }
    line.resize(out);
}

} // namespace

void filter_line() {
    statement(500);
    Text& line = run.line_text;

    if (text_length(line) > longest_line) show_error_box(box_line_too_long);

    // Where the patterns below first occur; the rewriting keeps this up to
    // date as it edits the line.
    LineScan scan;
    scan_line(line, scan);

    // Title and revision lines become the marker, which is never written.
    if (scan.has(pat_title_lower) || scan.has(pat_title_upper) || scan.has(pat_revised)) {
        line.assign(1, 'X');
        return;
    }

    // A horizontal rule: one tag is removed here and a dashed line follows.
    if (scan.has(pat_hr_lower) || scan.has(pat_hr_upper)) {
        trim_in_place(line);
        scan_line(line, scan);
        int rule = scan.position(pat_hr_lower);
        if (rule == 0) rule = scan.position(pat_hr_upper);
        run.rule_pending = true;
        if (line == "<HR>" || line == "<hr>") {
            line.clear();
            return;
        }
        if (line.starts_with("<HR>") || line.starts_with("<hr>"))
            line.erase(0, 4);
        else
            line.erase(static_cast<size_t>(rule - 1), 4);
        scan_line(line, scan);
    }

    // Inline markup: each construct found carries the whole rewriting one
    // step further.
    bool rewritten = false;
    if (scan.has(pat_em_lower) || scan.has(pat_em_upper)) rewritten = rewrite(scan);
    if (scan.has(pat_quot_lower) || scan.has(pat_quot_upper)) rewritten = rewrite(scan);
    if (scan.has(pat_href_lower) || scan.has(pat_href_upper)) rewritten = rewrite(scan);
    if (scan.has(pat_p_upper) || scan.has(pat_p_lower)) rewritten = rewrite(scan);

    // The tail of a tag begun on an earlier line: with no "<", text up to a
    // ">" that ends the line or stands at column 3 or later goes.
    bool has_lt =
        rewritten ? std::memchr(line.data(), '<', line.size()) != nullptr : scan.has(pat_lt);
    if (!has_lt) {
        int gt = scan.position(pat_gt);
        if (rewritten) {
            const void* hit = std::memchr(line.data(), '>', line.size());
            gt = hit ? static_cast<int>(static_cast<const char*>(hit) - line.data()) + 1 : 0;
        }
        if (gt == text_length(line)) line.clear();
        if (gt > 2) line.erase(0, static_cast<size_t>(gt));
    }

    if (line.starts_with("<BODY")) {
        line.clear();
        return;
    }
    if (line.empty()) return;

    strip_controls_and_tags(line);
}
