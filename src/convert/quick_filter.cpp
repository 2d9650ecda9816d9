#include "convert/quick_filter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "convert/convert.h"
#include "convert/line_scan.h"
#include "text/bytes.h"
#include "text/line_blocks.h"

// The line is never moved while it is rewritten: every edit of the
// rewriting drops bytes of it, or puts one character in place of the first
// byte of what it drops, so the line as it stands is the bytes still kept,
// in order, with the changed ones read as changed. Positions below are the
// line's own, 0-based. An edit that joins two bytes that stand next to each
// other in a pattern could make an occurrence that the classification did
// not see; such a line is declined, as is any the bookkeeping has no room
// for.

namespace {

constexpr size_t most_occurrences = 16; // of one pattern in a line
constexpr size_t most_changes = 16;     // characters put in place
static_assert(64 * (quick_filter_words - 1) > longest_document_line);
static_assert(quick_filter_out_size >= longest_document_line + 64);

// The number of set bits (the baseline machine has no instruction for it).
unsigned count_bits(uint64_t x) {
    x = x - (x >> 1 & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + (x >> 2 & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return static_cast<unsigned>(x * 0x0101010101010101ull >> 56);
}

uint64_t below_bit(size_t b) {
    return (uint64_t{1} << b) - 1;
}

// The 64 bits of `words` from bit `pos` on.
uint64_t bits_from(const uint64_t* words, size_t pos) {
    const size_t w = pos / 64, b = pos % 64;
    return b == 0 ? words[w] : words[w] >> b | words[w + 1] << (64 - b);
}

// Whether pattern p ends at s[i], a ">", in a line: none of it before s.
bool ends_at(const char* s, size_t i, LinePattern p) {
    const std::string_view text = pattern_text(p);
    return i + 1 >= text.size() &&
           std::memcmp(s + i + 1 - text.size(), text.data(), text.size()) == 0;
}
// Whether pattern p starts at s[i], in a line of n bytes.
bool starts_at(const char* s, size_t n, size_t i, LinePattern p) {
    const std::string_view text = pattern_text(p);
    return i + text.size() <= n && std::memcmp(s + i, text.data(), text.size()) == 0;
}

// Set up by the first one found.
struct Occurrences {
    uint16_t at[most_occurrences];
    uint8_t count;
    uint8_t next; // those before it are no longer in the line
};

struct Change {
    uint16_t at;
    char by;
};

// For each byte, whether some byte stands before it in a tracked pattern,
// and whether some byte stands after it: a byte with neither can join no
// other into a new occurrence.
struct PatternNeighbours {
    std::array<bool, 256> after_another{};
    std::array<bool, 256> before_another{};
};
constexpr PatternNeighbours pattern_neighbours = [] {
    PatternNeighbours sides;
    for (size_t p = 0; p < tracked_pattern_count; ++p) {
        const std::string_view text = pattern_texts[p];
        for (size_t j = 0; j + 1 < text.size(); ++j) {
            sides.before_another[static_cast<unsigned char>(text[j])] = true;
            sides.after_another[static_cast<unsigned char>(text[j + 1])] = true;
        }
    }
    return sides;
}();
static_assert(!pattern_neighbours.after_another['_'] && !pattern_neighbours.before_another['_']);

// Copies the bytes of the 64 at `from` whose bits are set in `bits` to
// `out` + `length`, in order, and adds their count to `length`. It may
// write up to 64 bytes there, and read the 64 at `from` when they lie
// before `end`.
using CopyShown = void (*)(char* out, size_t& length, const char* from, uint64_t bits,
                           const char* end);

class QuickLine {
  public:
    QuickLine(const char* s, size_t n, const char* end, const LineClasses& classes)
        : s_(s), end_(end), n_(n), words_((n + 63) / 64), classes_(classes) {
        // The line's words are set four at a time, in whole vectors (the
        // words past them are never read but the one after the last, where
        // bits straddle two, which is cleared).
        static_assert(quick_filter_words % 4 == 0);
        for (size_t w = 0; w < words_; w += 4)
            for (size_t k = 0; k < 4; ++k)
                kept_[w + k] = plain_[w + k] = ~uint64_t{0};
        kept_[words_] = plain_[words_] = 0;
        if (n % 64) kept_[words_ - 1] = plain_[words_ - 1] = below_bit(n % 64);
    }

    // What the search of the patterns makes of the line: it holds the
    // patterns listed, or is for filter_line (it has a pattern that only
    // filter_line takes, or more occurrences than there is room for), or
    // is a title or a revision note (the marker), or a rule alone.
    enum class Found { patterns, declined, marker, rule };
    // Finds the patterns by their anchors. With `marked`, only the
    // classes' `pattern_end` and `pattern_anchor` are looked at.
    template <bool marked> Found find_patterns();
    // The inline rewriting as filter_line makes it; false when an edit
    // could make a new pattern.
    bool rewrite_all();
    // The tail of a tag begun on an earlier line, and a body tag at the
    // start; false when the line is to be emptied.
    bool tidy_edges();
    // Strips the control characters and the tags and writes what is left
    // to `out`, word by word by `copy_shown`; its length.
    template <CopyShown copy_shown> size_t strip_into(char* out) const;

  private:
    // Lists an occurrence of p at `at`; false when its list is full.
    bool found(LinePattern p, size_t at) {
        Occurrences& list = occurrences_[p];
        if (!(live_ >> p & 1)) list.count = list.next = 0;
        if (list.count == most_occurrences) return false;
        list.at[list.count++] = static_cast<uint16_t>(at);
        live_ |= 1u << p;
        return true;
    }
    // The same for an occurrence whose last byte is s[end].
    bool found_ending(LinePattern p, size_t end) {
        return found(p, end + 1 - pattern_text(p).size());
    }
    // Lists whichever of a and b ends at s[end] (a first), or starts at
    // s[at]; false when its list is full.
    bool found_ending_either(LinePattern a, LinePattern b, size_t end) {
        if (ends_at(s_, end, a)) return found_ending(a, end);
        if (ends_at(s_, end, b)) return found_ending(b, end);
        return true;
    }
    bool found_starting_either(LinePattern a, LinePattern b, size_t at) {
        if (starts_at(s_, n_, at, a)) return found(a, at);
        if (starts_at(s_, n_, at, b)) return found(b, at);
        return true;
    }
    bool intact(size_t at, size_t length) const {
        const uint64_t whole = below_bit(length);
        return (bits_from(plain_, at) & whole) == whole;
    }
    // The first occurrence of p in the line as it stands, or n_.
    size_t first(LinePattern p) {
        if (!(live_ >> p & 1)) return n_;
        Occurrences& list = occurrences_[p];
        if (known_ >> p & 1) return list.at[list.next];
        for (; list.next < list.count; ++list.next)
            if (intact(list.at[list.next], pattern_text(p).size())) {
                known_ |= 1u << p;
                return list.at[list.next];
            }
        live_ &= ~(1u << p);
        return n_;
    }
    // The first occurrence of a, or else of b, or n_; and which of the two.
    size_t first_either(LinePattern a, LinePattern b, LinePattern& which) {
        size_t at = first(a);
        which = at < n_ ? a : b;
        return at < n_ ? at : first(b);
    }
    // The first occurrence of p, as first(p) gave it, has just been edited.
    // When the occurrences stand apart, that edit took no byte of any other
    // one: p's next is its first now, and the other patterns' firsts stay
    // as they were known. Otherwise every first is looked for again.
    void consumed(LinePattern p) {
        if (!apart_) {
            known_ = 0;
            return;
        }
        Occurrences& list = occurrences_[p];
        if (++list.next == list.count) live_ &= ~(1u << p);
    }
    bool holds(LinePattern p) { return first(p) < n_; }
    // The last kept byte before `at`, or n_.
    size_t kept_before(size_t at) const {
        size_t w = at / 64;
        uint64_t x = kept_[w] & below_bit(at % 64);
        while (x == 0 && w > 0)
            x = kept_[--w];
        return x == 0 ? n_ : 64 * w + 63 - static_cast<size_t>(std::countl_zero(x));
    }
    // The first kept byte at or after `at`, or n_.
    size_t kept_from(size_t at) const {
        if (at >= n_) return n_;
        size_t w = at / 64;
        uint64_t x = kept_[w] & ~below_bit(at % 64);
        while (x == 0 && ++w < words_)
            x = kept_[w];
        return x == 0 ? n_ : 64 * w + static_cast<size_t>(std::countr_zero(x));
    }
    // Whether at least `count` kept bytes stand before `at`.
    bool kept_before_at_least(size_t at, unsigned count) const {
        unsigned seen = 0;
        for (size_t w = 0; w <= at / 64 && seen < count; ++w)
            seen += count_bits(w < at / 64 ? kept_[w] : kept_[w] & below_bit(at % 64));
        return seen >= count;
    }
    char byte_at(size_t at) const {
        if (!(plain_[at / 64] >> (at % 64) & 1))
            for (size_t c = changes_; c-- > 0;)
                if (change_[c].at == at) return change_[c].by;
        return s_[at];
    }
    // Drops bytes [from, to), from < to, from within the line. Leaves the
    // occurrences known as they were: the caller says what the drop took
    // (consumed, or known_ cleared).
    void drop(size_t from, size_t to) {
        if (to - from < 64) {
            // An edit's few bytes, in the word of the first and the next:
            // every drop starts within the line, and its last word is
            // followed by a clear one.
            const size_t w = from / 64, b = from % 64;
            const uint64_t bits = below_bit(to - from);
            // Shifted in two steps, so that b = 0 shifts by 63 and 1.
            const uint64_t low = ~(bits << b), high = ~(bits >> 1 >> (63 - b));
            kept_[w] &= low;
            plain_[w] &= low;
            kept_[w + 1] &= high;
            plain_[w + 1] &= high;
            return;
        }
        for (size_t at = from; at < to;) {
            const size_t w = at / 64, b = at % 64;
            const size_t count = std::min<size_t>(64 - b, to - at);
            const uint64_t bits = count == 64 ? ~uint64_t{0} : below_bit(count) << b;
            kept_[w] &= ~bits;
            plain_[w] &= ~bits;
            at += count;
        }
    }
    // Whether bytes a and b (n_ for none) now next to each other could be
    // part of a new pattern.
    bool may_join(size_t a, char a_byte, size_t b, char b_byte) const {
        return a < n_ && b < n_ && adjacent_in_tracked_pattern(a_byte, b_byte);
    }
    // Removes the occurrence at `at`, `length` bytes; false when that may
    // make a new pattern.
    bool erase(size_t at, size_t length) {
        drop(at, at + length);
        const size_t before = kept_before(at), after = kept_from(at + length);
        return !may_join(before, before < n_ ? byte_at(before) : 0, after,
                         after < n_ ? byte_at(after) : 0);
    }
    // Puts `by` in place of the bytes from `at` up to `end` (the occurrence
    // and what goes with it); false when that may make a new pattern. Only
    // the sides on which `by` can stand next to another byte of a pattern
    // are looked at: the underscore has none, the quotation mark one.
    bool replace(size_t at, size_t end, char by) {
        if (changes_ == most_changes) return false;
        drop(at + 1, end);
        plain_[at / 64] &= ~(uint64_t{1} << (at % 64));
        change_[changes_++] = {static_cast<uint16_t>(at), by};
        const unsigned char code = static_cast<unsigned char>(by);
        if (pattern_neighbours.after_another[code]) {
            const size_t before = kept_before(at);
            if (may_join(before, before < n_ ? byte_at(before) : 0, at, by)) return false;
        }
        if (pattern_neighbours.before_another[code]) {
            const size_t after = kept_from(end);
            if (may_join(at, by, after, after < n_ ? byte_at(after) : 0)) return false;
        }
        return true;
    }
    bool rewrite_once();
    // Whether the line is a rule tag with nothing around it but spaces.
    bool rule_alone() const {
        size_t from = 0, to = n_;
        while (from < to && s_[from] == ' ')
            ++from;
        while (to > from && s_[to - 1] == ' ')
            --to;
        const std::string_view rest(s_ + from, to - from);
        return rest == pattern_text(pat_hr_upper) || rest == pattern_text(pat_hr_lower);
    }

    const char* s_;
    const char* end_; // the end of what may be read
    size_t n_;
    size_t words_;
    const LineClasses& classes_;
    uint64_t kept_[quick_filter_words];  // the bytes still in the line
    uint64_t plain_[quick_filter_words]; // those of them read as they stand, not changed
    Occurrences occurrences_[tracked_pattern_count];
    Change change_[most_changes]; // the first changes_ of them
    size_t changes_ = 0;
    unsigned live_ = 0;  // the patterns whose lists may still hold one in the line
    unsigned known_ = 0; // those whose first one, at their list's next, holds since the last edit
    // No two occurrences share a byte, counting with a quote entity the
    // byte after it, which its edit takes as well: then each edit but the
    // cut of a link keeps to the bytes of the occurrence it edits.
    bool apart_ = true;
};

void copy_group(char* to, const char* from) {
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
#else
    std::memcpy(to, from, 16);
#endif
}

// The first bytes of the tracked patterns, none of which stands anywhere
// else in one of them.
constexpr auto starts_tracked_pattern = [] {
    std::array<bool, 256> starts{};
    for (size_t p = 0; p < tracked_pattern_count; ++p)
        starts[static_cast<unsigned char>(pattern_texts[p][0])] = true;
    return starts;
}();
static_assert([] {
    for (size_t p = 0; p < tracked_pattern_count; ++p)
        for (size_t j = 1; j < pattern_texts[p].size(); ++j)
            if (starts_tracked_pattern[static_cast<unsigned char>(pattern_texts[p][j])])
                return false;
    return true;
}());

template <bool marked> QuickLine::Found QuickLine::find_patterns() {
    const char* s = s_;
    bool rule = false;
    for (size_t w = 0; w < words_; ++w) {
        // Nothing is dropped yet: the kept bytes are the line's, and the
        // marks are not cleared past its end.
        // A ">" that starts the line ends no pattern.
        const uint64_t ends = marked ? classes_.pattern_end[w] & kept_[w] : classes_.gt[w];
        for (uint64_t bits = w == 0 ? ends & ~uint64_t{1} : ends; bits; bits &= bits - 1) {
            const size_t i = 64 * w + static_cast<size_t>(std::countr_zero(bits));
            // By the byte before the ">": only a few can end a pattern.
            switch (s[i - 1]) {
            case 'p':
                if (ends_at(s, i, pat_p_lower) && !found_ending(pat_p_lower, i))
                    return Found::declined;
                break;
            case 'P':
                if (ends_at(s, i, pat_p_upper) && !found_ending(pat_p_upper, i))
                    return Found::declined;
                break;
            case 'M':
                if (!found_ending_either(pat_em_upper, pat_em_close_upper, i))
                    return Found::declined;
                break;
            case 'm':
                if (!found_ending_either(pat_em_lower, pat_em_close_lower, i))
                    return Found::declined;
                break;
            case '"':
                if (!found_ending(pat_link_end, i)) return Found::declined;
                break;
            case 'r':
            case 'R':
                if (ends_at(s, i, pat_hr_lower) || ends_at(s, i, pat_hr_upper)) rule = true;
                break;
            case 'e':
            case 'E':
                if (ends_at(s, i, pat_title_lower) || ends_at(s, i, pat_title_upper))
                    return Found::marker;
                break;
            default: break;
            }
        }
        for (uint64_t bits = marked ? classes_.pattern_anchor[w] & kept_[w] : classes_.anchor[w];
             bits; bits &= bits - 1) {
            const size_t i = 64 * w + static_cast<size_t>(std::countr_zero(bits));
            switch (s[i]) {
            case '&':
                if (!found_starting_either(pat_quot_lower, pat_quot_upper, i))
                    return Found::declined;
                // No byte of an occurrence but its first can be the first of
                // another, so only an occurrence that starts just after a
                // quote entity can share a byte with another.
                if (i + 5 < n_ && starts_tracked_pattern[static_cast<unsigned char>(s[i + 5])])
                    apart_ = false;
                break;
            case '=':
                if (i >= 4 && !found_starting_either(pat_href_lower, pat_href_upper, i - 4))
                    return Found::declined;
                break;
            default: // 'L'
                if (i >= 6 && starts_at(s, n_, i - 6, pat_revised)) return Found::marker;
                break;
            }
        }
    }
    // A title or a revision note makes the line the marker whatever else it
    // holds; a rule is taken here only where the line holds nothing else.
    if (!rule) return Found::patterns;
    return rule_alone() ? Found::rule : Found::declined;
}

// One step of the inline rewriting, as rewrite_scanned_line makes it.
bool QuickLine::rewrite_once() {
    LinePattern which;
    if (live_ & (1u << pat_p_lower | 1u << pat_p_upper))
        if (size_t p = first_either(pat_p_lower, pat_p_upper, which); p < n_) {
            if (!erase(p, 3)) return false;
            consumed(which);
        }

    if (!(live_ &
          (1u << pat_em_upper | 1u << pat_em_lower | 1u << pat_quot_lower | 1u << pat_href_lower)))
        return true;
    if (size_t p = first_either(pat_em_upper, pat_em_lower, which); p < n_) {
        if (!replace(p, p + 4, '_')) return false;
        consumed(which);
        size_t q = first_either(pat_em_close_upper, pat_em_close_lower, which);
        if (q < n_ && kept_before(q) < n_) {
            if (!replace(q, q + 5, '_')) return false;
            consumed(which);
        }
    }

    // The quote entity and the one character after its name.
    for (int quote = 0; quote < 2; ++quote) {
        size_t p = first(pat_quot_lower);
        if (p == n_ || kept_before(p) == n_) break;
        const size_t after = kept_from(p + 5);
        if (!replace(p, after < n_ ? after + 1 : n_, '"')) return false;
        consumed(pat_quot_lower);
    }

    if (holds(pat_href_lower)) {
        size_t q = first(pat_link_end);
        if (q == n_ || !kept_before_at_least(q, 5))
            drop(0, n_);
        else
            drop(0, q + 2);
        known_ = 0;
    }
    return true;
}

bool QuickLine::rewrite_all() {
    if (!(live_ &
          (1u << pat_em_lower | 1u << pat_em_upper | 1u << pat_quot_lower | 1u << pat_quot_upper |
           1u << pat_href_lower | 1u << pat_href_upper | 1u << pat_p_lower | 1u << pat_p_upper)))
        return true;
    // No edit yet: every pattern's first occurrence is whole.
    known_ = live_;
    if (holds(pat_em_lower) || holds(pat_em_upper))
        if (!rewrite_once()) return false;
    if (holds(pat_quot_lower) || holds(pat_quot_upper))
        if (!rewrite_once()) return false;
    if (holds(pat_href_lower) || holds(pat_href_upper))
        if (!rewrite_once()) return false;
    if (holds(pat_p_upper) || holds(pat_p_lower))
        if (!rewrite_once()) return false;
    return true;
}

bool QuickLine::tidy_edges() {
    // With no "<", text up to a ">" that ends the line or stands at
    // column 3 or later goes.
    uint64_t any_lt = 0;
    for (size_t w = 0; w < words_; ++w)
        any_lt |= classes_.lt[w] & plain_[w];
    if (!any_lt) {
        size_t gt = n_;
        for (size_t w = 0; w < words_ && gt == n_; ++w)
            if (uint64_t x = classes_.gt[w] & kept_[w])
                gt = 64 * w + static_cast<size_t>(std::countr_zero(x));
        if (gt == n_) {
            // No ">": only an empty line is emptied.
            return kept_from(0) < n_;
        }
        if (kept_from(gt + 1) == n_) return false;        // it ends the line
        if (kept_before_at_least(gt, 2)) drop(0, gt + 1); // at column 3 or later
        known_ = 0;
    }
    // A body tag at the start empties the line.
    size_t at = kept_from(0);
    if (at == n_) return false;
    if (byte_at(at) == '<') {
        // Mostly another tag, as the byte after the "<" tells when it stands
        // kept and as it was.
        const size_t next = at + 1;
        if (next < n_ && (plain_[next / 64] >> (next % 64) & 1) && s_[next] != 'B') return true;
        static constexpr char body[] = "<BODY";
        size_t i = 0;
        for (; i < 5 && at < n_ && byte_at(at) == body[i]; ++i)
            at = kept_from(at + 1);
        if (i == 5) return false;
    }
    return true;
}

template <CopyShown copy_shown> size_t QuickLine::strip_into(char* out) const {
    size_t length = 0;
    uint64_t in_tag = 0;
    size_t offset[quick_filter_words];
    uint64_t shown[quick_filter_words];
    for (size_t w = 0; w < words_; ++w) {
        const uint64_t kept = kept_[w];
        const uint64_t lt = classes_.lt[w] & plain_[w];
        const uint64_t events = lt | (classes_.gt[w] & kept);
        const uint64_t quiet = ~events;
        // Every byte from just after a "<" up to the next "<" or ">", by the
        // carry (the dropped bytes count as quiet ones).
        const uint64_t after_lt = (quiet + (lt << 1) + in_tag) ^ quiet;
        if (events) in_tag = lt >> (63 - std::countl_zero(events)) & 1;
        const uint64_t bits = kept & ~(lt | after_lt | classes_.control[w]);
        shown[w] = bits;
        offset[w] = length;
        copy_shown(out, length, s_ + 64 * w, bits, end_);
    }
    for (size_t c = 0; c < changes_; ++c) {
        const size_t at = change_[c].at, w = at / 64;
        if (shown[w] >> (at % 64) & 1)
            out[offset[w] + count_bits(shown[w] & below_bit(at % 64))] = change_[c].by;
    }
    return length;
}

// The shown bytes run by run.
void copy_shown_runs(char* out, size_t& length, const char* from, uint64_t bits, const char* end) {
    while (bits) {
        const unsigned start = static_cast<unsigned>(std::countr_zero(bits));
        // Adding the run's lowest bit clears the run and sets the bit
        // after it.
        const uint64_t past = bits + (bits & (~bits + 1));
        const unsigned stop = static_cast<unsigned>(std::countr_zero(past)); // 64 for none
        const unsigned run = stop - start;
        const char* run_from = from + start;
        if (end - run_from >= 64) {
            // Whole groups, so that the length of a run decides little:
            // the bytes past the run are written over by the next one, or
            // lie past the line's end.
            copy_group(out + length, run_from);
            copy_group(out + length + 16, run_from + 16);
            if (run > 32) {
                copy_group(out + length + 32, run_from + 32);
                copy_group(out + length + 48, run_from + 48);
            }
        } else {
            copy_bytes_down(out + length, run_from, run);
        }
        length += run;
        bits &= past;
    }
}

void classify_word_baseline(const char* s, size_t w, LineClasses& classes) {
#if defined(__SSE2__)
    classify_word_sse2(s, w, classes);
#else
    classify_word_scalar(s, w, classes);
#endif
}

// Classifies the line at s word by word, each by `classify_word`, up to its
// end, the first CR or LF, and gives its length; quick_filter_no_line when
// it does not end within reach, ends past the longest line the filter
// takes, or holds a NUL or a Ctrl-Z. The bits from the line's end on are
// cleared.
template <void (*classify_word)(const char*, size_t, LineClasses&)>
int classify_line(const char* s, const char* end, LineClasses& classes) {
    const size_t reach = static_cast<size_t>(end - s) / 64;
    for (size_t w = 0; w < reach && w < quick_filter_words - 1; ++w) {
        classify_word(s, w, classes);
        for (uint64_t bits = classes.control[w]; bits; bits &= bits - 1) {
            const size_t i = 64 * w + static_cast<size_t>(std::countr_zero(bits));
            const char c = s[i];
            if (c == '\0' || c == data_end_byte) return quick_filter_no_line;
            if (c != '\r' && c != '\n') continue;
            if (i > static_cast<size_t>(longest_document_line)) return quick_filter_no_line;
            const uint64_t in_line = below_bit(i % 64);
            classes.lt[w] &= in_line;
            classes.gt[w] &= in_line;
            classes.anchor[w] &= in_line;
            classes.control[w] &= in_line;
            return static_cast<int>(i);
        }
    }
    return quick_filter_no_line;
}

} // namespace

void classify_word_scalar(const char* s, size_t w, LineClasses& classes) {
    uint64_t lt = 0, gt = 0, anchor = 0, control = 0;
    for (size_t j = 0; j < 64; ++j) {
        const unsigned char c = static_cast<unsigned char>(s[64 * w + j]);
        lt |= uint64_t{c == '<'} << j;
        gt |= uint64_t{c == '>'} << j;
        anchor |= uint64_t{c == '&' || c == '=' || c == 'L'} << j;
        control |= uint64_t{c <= 31} << j;
    }
    classes.lt[w] = lt;
    classes.gt[w] = gt;
    classes.anchor[w] = anchor;
    classes.control[w] = control;
}

#if defined(__SSE2__)
void classify_word_sse2(const char* s, size_t w, LineClasses& classes) {
    const __m128i lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'), amp = _mm_set1_epi8('&'),
                  eq = _mm_set1_epi8('='), ell = _mm_set1_epi8('L'),
                  last_control = _mm_set1_epi8(31);
    const char* at = s + 64 * w;
    __m128i x[4];
    for (int g = 0; g < 4; ++g)
        x[g] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * g));
    auto mask = [](__m128i m, int g) {
        return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m))) << (16 * g);
    };
    uint64_t lt_bits = 0, gt_bits = 0, anchor_bits = 0, control_bits = 0;
    for (int g = 0; g < 4; ++g) {
        lt_bits |= mask(_mm_cmpeq_epi8(x[g], lt), g);
        gt_bits |= mask(_mm_cmpeq_epi8(x[g], gt), g);
        anchor_bits |=
            mask(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x[g], amp), _mm_cmpeq_epi8(x[g], eq)),
                              _mm_cmpeq_epi8(x[g], ell)),
                 g);
        control_bits |= mask(_mm_cmpeq_epi8(_mm_max_epu8(x[g], last_control), last_control), g);
    }
    classes.lt[w] = lt_bits;
    classes.gt[w] = gt_bits;
    classes.anchor[w] = anchor_bits;
    classes.control[w] = control_bits;
}
#endif

#if defined(VELDO_AVX2_FORMS)
namespace {

__attribute__((target("avx2"))) __m256i equal_to(__m256i x, char c) {
    return _mm256_cmpeq_epi8(x, _mm256_set1_epi8(c));
}

__attribute__((target("avx2"))) __m256i anchor_bytes(__m256i x) {
    return _mm256_or_si256(_mm256_or_si256(equal_to(x, '&'), equal_to(x, '=')), equal_to(x, 'L'));
}

__attribute__((target("avx2"))) __m256i control_bytes(__m256i x) {
    const __m256i last_control = _mm256_set1_epi8(31);
    return _mm256_cmpeq_epi8(_mm256_max_epu8(x, last_control), last_control);
}

} // namespace

__attribute__((target("avx2"))) void classify_word_avx2(const char* s, size_t w,
                                                        LineClasses& classes) {
    const char* at = s + 64 * w;
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
    classes.lt[w] = avx2_mask_of(equal_to(low, '<'), equal_to(high, '<'));
    classes.gt[w] = avx2_mask_of(equal_to(low, '>'), equal_to(high, '>'));
    classes.anchor[w] = avx2_mask_of(anchor_bytes(low), anchor_bytes(high));
    classes.control[w] = avx2_mask_of(control_bytes(low), control_bytes(high));
}
#endif

#if defined(VELDO_AVX512_FORMS)
namespace {

// The bytes that stand before the ">" that ends a pattern.
constexpr auto before_pattern_end = [] {
    std::array<bool, 256> can{};
    for (std::string_view text : pattern_texts)
        if (text.ends_with('>')) can[static_cast<unsigned char>(text[text.size() - 2])] = true;
    return can;
}();

// before_pattern_end for the codes below 128, as a table for a byte
// shuffle; the bytes from 128 on, which the shuffle would read as their
// low seven bits, are left out by their sign.
alignas(64) constexpr auto ender_table = [] {
    std::array<char, 128> table{};
    for (size_t c = 0; c < table.size(); ++c)
        table[c] = before_pattern_end[c] ? 1 : 0;
    return table;
}();
static_assert([] {
    for (size_t c = 128; c < before_pattern_end.size(); ++c)
        if (before_pattern_end[c]) return false;
    return true;
}());

// Byte j of the result is byte j - 1 of x, and byte 0 is 0.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) __m512i shift_up_one(__m512i x) {
    alignas(64) static constexpr auto from = [] {
        std::array<char, 64> index{};
        for (size_t j = 1; j < index.size(); ++j)
            index[j] = static_cast<char>(j - 1);
        return index;
    }();
    return _mm512_maskz_permutexvar_epi8(~uint64_t{1}, _mm512_load_si512(from.data()), x);
}

} // namespace

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
classify_word_avx512(const char* s, size_t w, LineClasses& classes) {
    const __m512i group = _mm512_loadu_si512(s + 64 * w);
    // The byte before each: the word's first has one only after the
    // line's first word.
    const __m512i before = w == 0 ? shift_up_one(group) : _mm512_loadu_si512(s + 64 * w - 1);
    const __m512i enders = _mm512_permutex2var_epi8(_mm512_load_si512(ender_table.data()), before,
                                                    _mm512_load_si512(ender_table.data() + 64));
    const uint64_t after_ender =
        _mm512_test_epi8_mask(enders, enders) & ~_mm512_movepi8_mask(before);
    const uint64_t after_lead =
        _mm512_cmpeq_epi8_mask(_mm512_or_si512(before, _mm512_set1_epi8(0x20)),
                               _mm512_set1_epi8('f')) |
        _mm512_cmpeq_epi8_mask(before, _mm512_set1_epi8(' '));
    const uint64_t amp = _mm512_cmpeq_epi8_mask(group, _mm512_set1_epi8('&'));
    const uint64_t eq_or_ell = _mm512_cmpeq_epi8_mask(group, _mm512_set1_epi8('=')) |
                               _mm512_cmpeq_epi8_mask(group, _mm512_set1_epi8('L'));
    classes.lt[w] = _mm512_cmpeq_epi8_mask(group, _mm512_set1_epi8('<'));
    classes.gt[w] = _mm512_cmpeq_epi8_mask(group, _mm512_set1_epi8('>'));
    classes.anchor[w] = amp | eq_or_ell;
    classes.control[w] = _mm512_cmple_epu8_mask(group, _mm512_set1_epi8(31));
    classes.pattern_end[w] = classes.gt[w] & after_ender;
    classes.pattern_anchor[w] = amp | (eq_or_ell & after_lead);
}
#endif

namespace {

template <void (*classify_word)(const char*, size_t, LineClasses&), CopyShown copy_shown,
          bool marked = false>
int quick_filter_line_by(const char* s, const char* end, char* out, size_t& length) {
    LineClasses classes;
    const int found = classify_line<classify_word>(s, end, classes);
    if (found < 0) return found;
    length = static_cast<size_t>(found);
    QuickLine line(s, length, end, classes);
    switch (line.template find_patterns<marked>()) {
    case QuickLine::Found::patterns: break;
    case QuickLine::Found::declined: return quick_filter_declined;
    case QuickLine::Found::marker: return quick_filter_marker;
    case QuickLine::Found::rule: return quick_filter_rule;
    }
    if (!line.rewrite_all()) return quick_filter_declined;
    if (!line.tidy_edges()) return 0;
    return static_cast<int>(line.strip_into<copy_shown>(out));
}

#if defined(VELDO_AVX2_FORMS)
// For each set of bits of eight bytes, where the bytes they mark stand, in
// order, as the byte shuffle that packs them takes them (the places past
// their count take the first byte, and are written over). `high` takes
// them from the second eight of sixteen.
struct PackShuffles {
    uint64_t low[256], high[256];
};
constexpr PackShuffles pack_shuffles = [] {
    PackShuffles table{};
    for (unsigned bits = 0; bits < 256; ++bits) {
        unsigned count = 0;
        for (unsigned j = 0; j < 8; ++j)
            if (bits >> j & 1) {
                table.low[bits] |= uint64_t{j} << (8 * count);
                table.high[bits] |= uint64_t{j + 8} << (8 * count);
                ++count;
            }
    }
    return table;
}();

// The shown bytes packed sixteen at a time, eight by eight, by a byte
// shuffle chosen by their bits. The line's words were all classified, so
// each lies before `end`. Each eight is stored whole where the packed bytes
// go on: the bytes past them are written over by the next, or lie past the
// line's end.
__attribute__((target(VELDO_AVX2_TARGET))) void
copy_shown_shuffled(char* out, size_t& length, const char* from, uint64_t bits, const char*) {
    for (; bits; bits >>= 16, from += 16) {
        const unsigned low = bits & 0xff, high = bits >> 8 & 0xff;
        const __m128i shuffle = _mm_castpd_si128(
            _mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(
                             reinterpret_cast<const __m128i*>(&pack_shuffles.low[low]))),
                         reinterpret_cast<const double*>(&pack_shuffles.high[high])));
        const __m128i packed =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), shuffle);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + length), packed);
        length += static_cast<size_t>(std::popcount(low));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + length),
                         _mm_unpackhi_epi64(packed, packed));
        length += static_cast<size_t>(std::popcount(high));
    }
}
#endif

#if defined(VELDO_AVX512_FORMS)
// The shown bytes packed by one instruction. The line's words were all
// classified, so each lies before `end`.
__attribute__((target(VELDO_AVX512_TARGET))) void
copy_shown_packed(char* out, size_t& length, const char* from, uint64_t bits, const char*) {
    const __m512i group = _mm512_loadu_si512(from);
    _mm512_storeu_si512(out + length, _mm512_maskz_compress_epi8(bits, group));
    length += static_cast<size_t>(std::popcount(bits));
}
#endif

} // namespace

int quick_filter_line_baseline(const char* s, const char* end, char* out, size_t& length) {
    return quick_filter_line_by<classify_word_baseline, copy_shown_runs>(s, end, out, length);
}

#if defined(VELDO_AVX2_FORMS)
// The whole filter is made again for the wider machines: there its
// classification takes 32 or 64 bytes at a step, and the bit counts and
// searches of the rest are single instructions.
__attribute__((target(VELDO_AVX2_TARGET), flatten)) int
quick_filter_line_avx2(const char* s, const char* end, char* out, size_t& length) {
    return quick_filter_line_by<classify_word_avx2, copy_shown_shuffled>(s, end, out, length);
}
#endif

#if defined(VELDO_AVX512_FORMS)
__attribute__((target(VELDO_AVX512_TARGET), flatten)) int
quick_filter_line_avx512(const char* s, const char* end, char* out, size_t& length) {
    return quick_filter_line_by<classify_word_avx512, copy_shown_packed, true>(s, end, out, length);
}
#endif

namespace {

using QuickFilter = int (*)(const char*, const char*, char*, size_t&);

// The form for this machine, chosen once, before the program runs.
const QuickFilter chosen_form = [] {
#if defined(VELDO_AVX512_FORMS)
    if (avx512_forms_usable()) return &quick_filter_line_avx512;
#endif
#if defined(VELDO_AVX2_FORMS)
    if (avx2_forms_usable()) return &quick_filter_line_avx2;
#endif
    return &quick_filter_line_baseline;
}();

} // namespace

int quick_filter_line(const char* s, const char* end, char* out, size_t& length) {
    return chosen_form(s, end, out, length);
}
