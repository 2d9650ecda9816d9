// Where the markup patterns of the line filter and the inline rewriting first
// occur in a line, found in one pass over it instead of one search per
// pattern, and kept up to date as the rewriting edits the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

enum LinePattern : int {
    // Kept up to date by edit_scan.
    pat_p_lower,        // <p>
    pat_p_upper,        // <P>
    pat_em_upper,       // <EM>
    pat_em_lower,       // <em>
    pat_em_close_upper, // </EM>
    pat_em_close_lower, // </em>
    pat_quot_lower,     // &quot
    pat_quot_upper,     // &QUOT
    pat_href_lower,     // href=
    pat_href_upper,     // HREF=
    pat_link_end,       // a quotation mark and ">"
    tracked_pattern_count,
    // Found by scan_line only: edit_scan leaves them stale.
    pat_lt = tracked_pattern_count, // <
    pat_hr_lower,                   // <hr>
    pat_hr_upper,                   // <HR>
    pat_title_lower,                // title>
    pat_title_upper,                // TITLE>
    pat_revised,                    // cript Last Revised
    pattern_count
};

constexpr uint32_t not_found = UINT32_MAX;

struct LineScan {
    // 0-based position of the first occurrence of each pattern, or
    // not_found; for a tracked pattern, only while it is not stale.
    uint32_t first[pattern_count];
    // Bit k set when pattern k occurs at first[k] (for a tracked pattern,
    // not stale).
    unsigned present;
    // Bit k set when an edit cut into the first occurrence of tracked
    // pattern k: the next one is looked for only when asked for, as most
    // lines never ask. None starts before stale_from[k].
    unsigned stale;
    uint32_t stale_from[tracked_pattern_count];

    bool has(LinePattern p) const { return first[p] != not_found; }
    // 1-based position, 0 when absent, as the text primitives count.
    int position(LinePattern p) const {
        return first[p] == not_found ? 0 : static_cast<int>(first[p]) + 1;
    }
    // The first occurrence of tracked pattern p in `line`, the line this
    // scan is of.
    uint32_t where(std::string_view line, LinePattern p) {
        if (stale >> p & 1) look_again(line, p);
        return first[p];
    }
    bool holds(std::string_view line, LinePattern p) { return where(line, p) != not_found; }

  private:
    void look_again(std::string_view line, LinePattern p);
};

void scan_line(std::string_view line, LineScan& scan);

// After the characters [at, at + removed) of the line were replaced by
// `inserted` characters, `line` being the edited line: brings the tracked
// patterns up to date. A removal can bring a new pattern together across the
// join; that is found too.
void edit_scan(std::string_view line, LineScan& scan, size_t at, size_t removed, size_t inserted);

// The inline rewriting of the line in run.line_text, whose scan is `scan`;
// leaves the tracked patterns of `scan` right for the rewritten line.
void rewrite_scanned_line(LineScan& scan);
