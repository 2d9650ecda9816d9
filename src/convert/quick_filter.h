// The line filter for the lines most documents are made of, straight from
// the bytes of a block: the line is classified once, 64 bytes at a time
// (where its "<", ">" and control characters stand, and the bytes the
// markup patterns are anchored by), its end and its patterns are found
// from those bits, the inline rewriting is worked out as bytes dropped and
// bytes changed in place, and the tag strip and the copy to the result are
// made in one go. A line it cannot take in that way (a rule with more on
// its line, an edit that could make a new pattern, a line too long for the
// filter) is left to filter_line, which gives the same result for every
// line; a title or a revision note, and a rule alone, it names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/wide_forms.h"

// The results of quick_filter_line other than a filtered length: the line
// is left to filter_line; no line end was found in reach (or the line holds
// a NUL), so the line is to be read by the block's line rules; the line is
// a title or a revision note, which filter_line makes the marker; it is a
// rule tag alone (spaces aside), which filter_line empties, and a dashed
// line is to follow it.
constexpr int quick_filter_declined = -1;
constexpr int quick_filter_no_line = -2;
constexpr int quick_filter_marker = -3;
constexpr int quick_filter_rule = -4;

// The room quick_filter_line needs in `out`.
constexpr size_t quick_filter_out_size = 900 + 64;

// Finds the line that starts at `s`: its text ends at the first CR or LF,
// looked for in whole groups of 64 bytes, none of them past `end` (the end
// of what may be read). Sets `length` to the length of its text, filters it
// as filter_line would into `out` and returns the filtered length; or
// returns quick_filter_declined, quick_filter_marker or quick_filter_rule
// (with `length` set) or quick_filter_no_line.
int quick_filter_line(const char* s, const char* end, char* out, size_t& length);

// Where the bytes that matter to the quick filter stand in a line, bit j of
// word w for byte 64 w + j; bits from the line's length on are clear.
constexpr size_t quick_filter_words = 16; // 900 bytes and a word to spare
struct LineClasses {
    uint64_t lt[quick_filter_words];      // "<"
    uint64_t gt[quick_filter_words];      // ">"
    uint64_t anchor[quick_filter_words];  // "&", "=" and "L"
    uint64_t control[quick_filter_words]; // codes 0 to 31
    // Set by the AVX-512 classification only, from the byte before each
    // byte in the line, so that the pattern search passes over the ">" and
    // the anchors that cannot be part of a pattern at no cost: the ">"
    // after a byte that stands before the ">" of a pattern, and the anchors
    // but the "=" and "L" after any byte other than "f", "F" or a space.
    uint64_t pattern_end[quick_filter_words];
    uint64_t pattern_anchor[quick_filter_words];
};

// The classification of word w (bytes s[64 w, 64 w + 64)) in its two forms
// (the vector one where the machine has it), which give the same bits.
void classify_word_scalar(const char* s, size_t w, LineClasses& classes);
#if defined(__SSE2__)
void classify_word_sse2(const char* s, size_t w, LineClasses& classes);
#endif

// The filter's forms (see wide_forms.h), each here for the tests, which run
// every one the machine can; quick_filter_line runs the machine's.
int quick_filter_line_baseline(const char* s, const char* end, char* out, size_t& length);
#if defined(VELDO_AVX2_FORMS)
int quick_filter_line_avx2(const char* s, const char* end, char* out, size_t& length);
void classify_word_avx2(const char* s, size_t w, LineClasses& classes);
#endif
#if defined(VELDO_AVX512_FORMS)
int quick_filter_line_avx512(const char* s, const char* end, char* out, size_t& length);
void classify_word_avx512(const char* s, size_t w, LineClasses& classes);
#endif
