// The line filter for the lines most documents are made of, straight from
// the bytes of a block: the line is classified once, 16 bytes at a time
// (where its "<", ">" and control characters stand, and the bytes the
// markup patterns are anchored by), its patterns are found from those bits,
// the inline rewriting is worked out as bytes dropped and bytes changed in
// place, and the tag strip and the copy to the result are made in one go.
// A line it cannot take in that way (a rule, a title, a revision note, an
// edit that could make a new pattern, a line too long for the filter) is
// left to filter_line, which gives the same result for every line.
#pragma once

#include <cstddef>
#include <cstdint>

// The result of quick_filter_line when the line is left to filter_line.
constexpr int quick_filter_declined = -1;

// The room quick_filter_line needs in `out`: the line's length and this.
constexpr size_t quick_filter_out_slack = 16;

// Filters the line s[0, n) as filter_line would into `out` (room for n +
// quick_filter_out_slack bytes) and returns the filtered length, or
// quick_filter_declined. Reads bytes from s up to `readable_end` only and
// never before s; declines a line whose last group of 16 bytes would pass
// readable_end.
int quick_filter_line(const char* s, size_t n, const char* readable_end, char* out);

// Where the bytes that matter to the quick filter stand in a line, bit j of
// word w for byte 64 w + j; bits from the line's length on are clear.
constexpr size_t quick_filter_words = 16; // 900 bytes and a word to spare
struct LineClasses {
    uint64_t lt[quick_filter_words];      // "<"
    uint64_t gt[quick_filter_words];      // ">"
    uint64_t anchor[quick_filter_words];  // "&", "=" and "L"
    uint64_t control[quick_filter_words]; // codes 0 to 31
};

// The classification in its two forms (the vector one where the machine
// has it), which give the same bits. Both read the groups of 16 bytes that
// hold s[0, n), n at most 64 * (quick_filter_words - 1).
void classify_line_scalar(const char* s, size_t n, LineClasses& classes);
#if defined(__SSE2__)
void classify_line_sse2(const char* s, size_t n, LineClasses& classes);
#endif
