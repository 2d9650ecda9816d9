// Where the markup patterns of the line filter and the inline rewriting first
// occur in a line, found in one pass over it instead of one search per
// pattern, and kept up to date as the rewriting edits the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/text.h"

// The patterns, by name; their bytes are in one table, given by
// pattern_text.
enum LinePattern : int {
    // Kept up to date as the line is edited.
    pat_p_lower,
    pat_p_upper,
    pat_em_upper,
    pat_em_lower,
    pat_em_close_upper,
    pat_em_close_lower,
    pat_quot_lower,
    pat_quot_upper,
    pat_href_lower,
    pat_href_upper,
    pat_link_end, // the end of a link's opening tag
    tracked_pattern_count,
    // Found by a whole scan only: edits leave them as they were.
    pat_hr_lower = tracked_pattern_count,
    pat_hr_upper,
    pat_title_lower,
    pat_title_upper,
    pat_revised, // the revision note of a page
    pattern_count
};

constexpr uint32_t not_found = UINT32_MAX;

// The bytes of each pattern, in the order of LinePattern.
constexpr std::string_view pattern_texts[pattern_count] = {
    "<p>",   "<P>",   "<EM>", "<em>", "</EM>", "</em>",  "&quot",  "&QUOT",
    "href=", "HREF=", "\">",  "<hr>", "<HR>",  "title>", "TITLE>", "cript Last Revised",
};
constexpr std::string_view pattern_text(LinePattern p) {
    return pattern_texts[p];
}

// Whether `a` followed by `b` stands somewhere in a tracked pattern: an edit
// that brings no such two bytes together makes no new occurrence of one.
extern const uint64_t* const tracked_pattern_pairs; // bit 256 a + b, for 65536 pairs
inline bool adjacent_in_tracked_pattern(char a, char b) {
    unsigned pair =
        static_cast<unsigned>(static_cast<unsigned char>(a) << 8 | static_cast<unsigned char>(b));
    return tracked_pattern_pairs[pair / 64] >> (pair % 64) & 1;
}

// The first occurrences of the patterns in a line, as a scan found them and
// edits of the line have kept them.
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
};

// Scans the whole of `line`; reads no byte outside it.
void scan_line(std::string_view line, LineScan& scan);

// A line and its scan, kept in step. Its answers hold while the line is
// changed only through it, or otherwise and then rescanned.
class ScannedLine {
  public:
    explicit ScannedLine(Text& line) : line_(line) { rescan(); }
    ScannedLine(const ScannedLine&) = delete;
    ScannedLine& operator=(const ScannedLine&) = delete;

    std::string_view text() const { return line_; }
    void rescan() { scan_line(line_, scan_); }

    // Pattern p as the last whole scan found it.
    bool has(LinePattern p) const { return scan_.has(p); }
    int position(LinePattern p) const { return scan_.position(p); }

    // The first occurrence of tracked pattern p in the line as it now
    // stands, or not_found.
    uint32_t find(LinePattern p) {
        if (scan_.stale >> p & 1) look_again(p);
        return scan_.first[p];
    }
    bool holds(LinePattern p) { return find(p) != not_found; }

    // Puts the one character `by` in place of the `count` characters at
    // 0-based `at`, a place in the line (fewer when the line ends first).
    void replace(size_t at, size_t count, char by);
    // Removes the `count` characters at `at`, a place in the line (fewer
    // when the line ends first).
    void erase(size_t at, size_t count);

  private:
    void look_again(LinePattern p);
    // After the characters [at, at + removed) were replaced by `inserted`
    // characters: brings the tracked patterns up to date.
    void edited(size_t at, size_t removed, size_t inserted);

    Text& line_;
    LineScan scan_;
};

// The candidate search of scan_line, in its two forms (the vector one where
// the machine has it), which give the same bits: bit j set when byte j of
// `block` is one of the bytes that the patterns are looked for by. Both
// look at the groups of 16 bytes that hold the first `count` (at most 64).
constexpr size_t anchor_block = 64;
uint64_t anchors_scalar(const char* block, size_t count);
#if defined(__SSE2__)
uint64_t anchors_sse2(const char* block, size_t count);
#endif

// The inline rewriting of a line, whose scan is kept right for the
// rewritten line.
void rewrite_scanned_line(ScannedLine& line);
