#include "convert/line_scan.h"

#include "text/bytes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Every pattern once: its bytes (pattern_texts); the one among them that
// the scan looks for first (its anchor), chosen rare in ordinary text; and
// two bytes next to each other that are rarely together elsewhere, by which
// the search for a later occurrence goes. A found anchor is told from other
// patterns by the byte before it, or after it when the pattern begins with
// it. Every other table below is made from this one.
struct PatternRow {
    LinePattern pattern;
    std::string_view text;
    size_t anchor; // offset of the byte looked for first
    size_t pair;   // offset of the first of the two bytes
};

constexpr PatternRow row(LinePattern p, size_t anchor, size_t pair) {
    return {p, pattern_text(p), anchor, pair};
}

// clang-format off
constexpr PatternRow pattern_rows[pattern_count] = {
    row(pat_p_lower,        2, 0),
    row(pat_p_upper,        2, 0),
    row(pat_em_upper,       3, 0),
    row(pat_em_lower,       3, 0),
    row(pat_em_close_upper, 4, 1),
    row(pat_em_close_lower, 4, 1),
    row(pat_quot_lower,     0, 0),
    row(pat_quot_upper,     0, 0),
    row(pat_href_lower,     4, 3),
    row(pat_href_upper,     4, 3),
    row(pat_link_end,       1, 0),
    row(pat_hr_lower,       3, 0),
    row(pat_hr_upper,       3, 0),
    row(pat_title_lower,    5, 2),
    row(pat_title_upper,    5, 2),
    row(pat_revised,        6, 5),
};
// clang-format on

constexpr bool rows_are_sound = [] {
    for (int k = 0; k < pattern_count; ++k) {
        const PatternRow& row = pattern_rows[k];
        if (row.pattern != k) return false;
        if (row.text.size() < 2) return false;
        if (row.anchor >= row.text.size() || row.pair + 2 > row.text.size()) return false;
        for (char c : row.text)
            if (c == 0) return false;
    }
    return true;
}();
static_assert(rows_are_sound, "one row per pattern, in the order of LinePattern");

constexpr unsigned bit(int k) {
    return 1u << k;
}
constexpr unsigned tracked_bits = bit(tracked_pattern_count) - 1;
constexpr unsigned all_bits = bit(pattern_count) - 1;

constexpr size_t length_of(int k) {
    return pattern_rows[k].text.size();
}
constexpr size_t anchor_of(int k) {
    return pattern_rows[k].anchor;
}

constexpr size_t longest_tracked = [] {
    size_t longest = 0;
    for (int k = 0; k < tracked_pattern_count; ++k)
        longest = std::max(longest, length_of(k));
    return longest;
}();
// The furthest a tracked pattern's anchor stands from its start.
constexpr size_t furthest_tracked_anchor = [] {
    size_t furthest = 0;
    for (int k = 0; k < tracked_pattern_count; ++k)
        furthest = std::max(furthest, anchor_of(k));
    return furthest;
}();

// The bytes the search looks for, each once.
struct AnchorBytes {
    char byte[pattern_count] = {};
    size_t count = 0;
};
constexpr AnchorBytes anchor_bytes = [] {
    AnchorBytes anchors;
    for (int k = 0; k < pattern_count; ++k) {
        char c = pattern_rows[k].text[anchor_of(k)];
        if (std::find(anchors.byte, anchors.byte + anchors.count, c) ==
            anchors.byte + anchors.count)
            anchors.byte[anchors.count++] = c;
    }
    return anchors;
}();

// For each byte value, 1 + its place among the anchor bytes, 0 for others.
constexpr auto anchor_slot = [] {
    std::array<uint8_t, 256> slot{};
    for (size_t a = 0; a < anchor_bytes.count; ++a)
        slot[static_cast<unsigned char>(anchor_bytes.byte[a])] = static_cast<uint8_t>(a + 1);
    return slot;
}();

// Where the byte that tells the patterns of an anchor byte apart stands, by
// anchor: patterns that share an anchor byte all begin with it, or none does.
constexpr ptrdiff_t neighbour_of(int k) {
    return anchor_of(k) > 0 ? -1 : 1;
}
constexpr auto neighbour_by_slot = [] {
    std::array<ptrdiff_t, pattern_count + 1> side{};
    for (int k = 0; k < pattern_count; ++k)
        side[anchor_slot[static_cast<unsigned char>(pattern_rows[k].text[anchor_of(k)])]] =
            neighbour_of(k);
    return side;
}();
static_assert([] {
    for (int k = 0; k < pattern_count; ++k)
        if (neighbour_by_slot[anchor_slot[static_cast<unsigned char>(
                pattern_rows[k].text[anchor_of(k)])]] != neighbour_of(k))
            return false;
    return true;
}());

// The patterns that may stand at an anchor byte, by the anchor and its
// neighbour byte.
constexpr auto patterns_by_neighbour = [] {
    std::array<std::array<uint32_t, 256>, pattern_count + 1> table{};
    for (int k = 0; k < pattern_count; ++k) {
        std::string_view t = pattern_rows[k].text;
        size_t a = anchor_of(k);
        table[anchor_slot[static_cast<unsigned char>(t[a])]]
             [static_cast<unsigned char>(t[a + static_cast<size_t>(neighbour_of(k))])] |= bit(k);
    }
    return table;
}();

// For each byte value: the patterns of which it may be the anchor, by their
// neighbour byte, and where that neighbour stands (none for other bytes).
struct AnchorInfo {
    const uint32_t* patterns;
    ptrdiff_t side;
};
constexpr auto anchor_info = [] {
    std::array<AnchorInfo, 256> info{};
    for (size_t c = 0; c < 256; ++c)
        info[c] = {patterns_by_neighbour[anchor_slot[c]].data(), neighbour_by_slot[anchor_slot[c]]};
    return info;
}();

// The first eight bytes of each pattern (fewer when it is shorter) as one
// number in the machine's byte order, and which of its bits they take.
struct PatternHead {
    uint64_t bytes = 0, mask = 0;
};
constexpr unsigned byte_shift(size_t i) {
    return std::endian::native == std::endian::little ? static_cast<unsigned>(8 * i)
                                                      : static_cast<unsigned>(56 - 8 * i);
}
constexpr auto pattern_heads = [] {
    std::array<PatternHead, pattern_count> heads{};
    for (int k = 0; k < pattern_count; ++k) {
        std::string_view t = pattern_rows[k].text;
        PatternHead& head = heads[static_cast<size_t>(k)];
        for (size_t i = 0; i < t.size() && i < 8; ++i) {
            head.bytes |= uint64_t{static_cast<unsigned char>(t[i])} << byte_shift(i);
            head.mask |= uint64_t{0xff} << byte_shift(i);
        }
    }
    return heads;
}();

// Whether pattern k stands in s[0, n) at `start`, start < n; reads no byte
// outside the line. Its first eight bytes are compared as one number, read
// from the eight bytes of the line that hold them and end soonest.
bool pattern_at(const char* s, size_t n, size_t start, int k) {
    const std::string_view t = pattern_rows[k].text;
    if (n - start < t.size()) return false;
    if (n < 8) return std::memcmp(s + start, t.data(), t.size()) == 0;
    const size_t from = std::min(start, n - 8);
    uint64_t w;
    std::memcpy(&w, s + from, 8);
    const unsigned skip = static_cast<unsigned>(8 * (start - from));
    w = std::endian::native == std::endian::little ? w >> skip : w << skip;
    const PatternHead& head = pattern_heads[static_cast<size_t>(k)];
    if ((w & head.mask) != head.bytes) return false;
    return t.size() <= 8 || std::memcmp(s + start + 8, t.data() + 8, t.size() - 8) == 0;
}

// Calls found(k, start) for every pattern in `wanted` that stands with its
// anchor at s[at], an anchor byte.
template <class Found>
void confirm(const char* s, size_t n, size_t at, unsigned wanted, Found found) {
    const AnchorInfo& info = anchor_info[static_cast<unsigned char>(s[at])];
    // Below the start of the line this wraps round to a large number too.
    const size_t next = at + static_cast<size_t>(info.side);
    if (next >= n) return;
    unsigned maybe = info.patterns[static_cast<unsigned char>(s[next])] & wanted;
    for (; maybe; maybe &= maybe - 1) {
        int k = std::countr_zero(maybe);
        if (at >= anchor_of(k) && pattern_at(s, n, at - anchor_of(k), k))
            found(k, at - anchor_of(k));
    }
}

// The pairs of characters that stand next to each other in a tracked
// pattern.
constexpr auto adjacent_pairs = [] {
    std::array<uint64_t, 65536 / 64> pairs{};
    for (int k = 0; k < tracked_pattern_count; ++k) {
        std::string_view t = pattern_rows[k].text;
        for (size_t j = 0; j + 1 < t.size(); ++j) {
            unsigned pair = static_cast<unsigned>(static_cast<unsigned char>(t[j]) << 8 |
                                                  static_cast<unsigned char>(t[j + 1]));
            pairs[pair / 64] |= uint64_t{1} << (pair % 64);
        }
    }
    return pairs;
}();
// The first occurrence of tracked pattern p starting at or after `from`:
// the places of its pair, sixteen at a time, then a comparison of the whole
// pattern there.
uint32_t find_from(std::string_view line, LinePattern p, size_t from) {
    const char* s = line.data();
    const size_t n = line.size();
    const size_t offset = pattern_rows[p].pair;
    const char first = pattern_rows[p].text[offset], second = pattern_rows[p].text[offset + 1];
    size_t i = from + offset; // where the pair may begin
#if defined(__SSE2__)
    const __m128i a = _mm_set1_epi8(first), b = _mm_set1_epi8(second);
    // Bit j set when the pair stands at s[at + j].
    auto pairs_at = [&](size_t at) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at + 1));
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, a), _mm_cmpeq_epi8(y, b))));
    };
    while (i + 1 < n && n >= 17) {
        const size_t at = i;
        unsigned hits;
        if (i + 17 <= n) {
            hits = pairs_at(i);
            i += 16;
        } else {
            // The rest, from the last 17 bytes of the line less the places
            // already looked at.
            hits = pairs_at(n - 17) >> (i - (n - 17));
            i = n;
        }
        for (; hits; hits &= hits - 1) {
            size_t start = at + static_cast<size_t>(std::countr_zero(hits)) - offset;
            if (pattern_at(s, n, start, p)) return static_cast<uint32_t>(start);
        }
    }
#endif
    for (; i + 1 < n; ++i)
        if (s[i] == first && s[i + 1] == second && pattern_at(s, n, i - offset, p))
            return static_cast<uint32_t>(i - offset);
    return not_found;
}

#if defined(__SSE2__)
// Where in 16 bytes an anchor byte stands.
template <size_t... A> __m128i anchor_hits(__m128i x, std::index_sequence<A...>) {
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(x, _mm_set1_epi8(anchor_bytes.byte[A])))), ...);
    return hits;
}
#endif

uint64_t anchors_in(const char* block, size_t count) {
#if defined(__SSE2__)
    return anchors_sse2(block, count);
#else
    return anchors_scalar(block, count);
#endif
}

} // namespace

const uint64_t* const tracked_pattern_pairs = adjacent_pairs.data();

uint64_t anchors_scalar(const char* block, size_t count) {
    uint64_t bits = 0;
    for (size_t j = 0; j < (count + 15) / 16 * 16; ++j)
        bits |= uint64_t{anchor_slot[static_cast<unsigned char>(block[j])] != 0} << j;
    return bits;
}

#if defined(__SSE2__)
uint64_t anchors_sse2(const char* block, size_t count) {
    uint64_t bits = 0;
    for (size_t b = 0; b < count; b += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + b));
        __m128i hits = anchor_hits(x, std::make_index_sequence<anchor_bytes.count>());
        bits |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << b;
    }
    return bits;
}
#endif

void scan_line(std::string_view line, LineScan& scan) {
    std::fill(std::begin(scan.first), std::end(scan.first), not_found);
    scan.stale = 0;
    const size_t n = line.size();
    const char* s = line.data();
    // The search reads groups of 16 bytes: near the end of the line it reads
    // a copy followed by zero bytes, which are no anchor, instead. The
    // candidates it gives are confirmed in the line itself, never outside
    // it.
    char tail[anchor_block];
    unsigned wanted = all_bits; // the patterns not found yet
    // Blocks and bits go in order, and a pattern's anchor stands at the same
    // place in every occurrence, so the first match of a pattern is its
    // first occurrence.
    for (size_t base = 0; base < n && wanted; base += anchor_block) {
        const char* block = s + base;
        size_t count = anchor_block;
        if (n - base < anchor_block) {
            count = n - base;
            std::memset(tail, 0, sizeof tail);
            copy_bytes_down(tail, block, count);
            block = tail;
        }
        for (uint64_t bits = anchors_in(block, count); bits; bits &= bits - 1) {
            size_t at = base + static_cast<unsigned>(std::countr_zero(bits));
            confirm(s, n, at, wanted, [&](int k, size_t start) {
                scan.first[k] = static_cast<uint32_t>(start);
                wanted &= ~bit(k);
            });
        }
    }
    scan.present = all_bits & ~wanted;
}

void ScannedLine::look_again(LinePattern p) {
    scan_.first[p] = find_from(line_, p, scan_.stale_from[p]);
    scan_.stale &= ~bit(p);
    if (scan_.first[p] != not_found) scan_.present |= bit(p);
}

void ScannedLine::replace(size_t at, size_t count, char by) {
    size_t n = std::min(count, line_.size() - at);
    line_[at] = by;
    copy_bytes_down(line_.data() + at + 1, line_.data() + at + n, line_.size() - at - n);
    line_.resize(line_.size() - (n - 1));
    edited(at, n, 1);
}

void ScannedLine::erase(size_t at, size_t count) {
    size_t n = std::min(count, line_.size() - at);
    copy_bytes_down(line_.data() + at, line_.data() + at + n, line_.size() - at - n);
    line_.resize(line_.size() - n);
    edited(at, n, 0);
}

void ScannedLine::edited(size_t at, size_t removed, size_t inserted) {
    const char* s = line_.data();
    const size_t n = line_.size();
    LineScan& scan = scan_;
    // First occurrences wholly before the edit stay, those after it move.
    // One that the edit cut into (the edited one, mostly) goes stale: a new
    // first one can begin no earlier than where an occurrence could touch
    // the edit.
    auto earliest_touching = [&](int k) {
        size_t m = length_of(k);
        return static_cast<uint32_t>(at >= m - 1 ? at - (m - 1) : 0);
    };
    for (unsigned rest = scan.stale; rest; rest &= rest - 1) {
        int k = std::countr_zero(rest);
        uint32_t& from = scan.stale_from[k];
        if (from > at)
            from = from >= at + removed ? static_cast<uint32_t>(from - removed + inserted)
                                        : static_cast<uint32_t>(at);
        from = std::min(from, earliest_touching(k));
    }
    for (unsigned rest = scan.present & tracked_bits; rest; rest &= rest - 1) {
        int k = std::countr_zero(rest);
        uint32_t& f = scan.first[k];
        if (f + length_of(k) <= at) continue;
        if (f >= at + removed) {
            f = static_cast<uint32_t>(f - removed + inserted);
            continue;
        }
        scan.present &= ~bit(k);
        scan.stale |= bit(k);
        scan.stale_from[k] = earliest_touching(k);
    }
    // Occurrences that touch the inserted characters or span the join are
    // new, and may come before the first ones found so far. Most edits can
    // form none: no two characters next to each other in a pattern are
    // brought together, or put next to the one put in.
    bool may_form = inserted == 0
                        ? at > 0 && at < n && adjacent_in_tracked_pattern(s[at - 1], s[at])
                        : (at > 0 && adjacent_in_tracked_pattern(s[at - 1], s[at])) ||
                              (at + 1 < n && adjacent_in_tracked_pattern(s[at], s[at + 1]));
    if (!may_form) return;
    // Such an occurrence starts in [from, at + inserted), so its anchor
    // stands before at + inserted + furthest_tracked_anchor; each anchor
    // there is confirmed as the scan confirms its candidates.
    const size_t from = at >= longest_tracked - 1 ? at - (longest_tracked - 1) : 0;
    const size_t to = std::min(n, at + inserted + furthest_tracked_anchor);
    for (size_t j = from; j < to; ++j) {
        if (!anchor_slot[static_cast<unsigned char>(s[j])]) continue;
        confirm(s, n, j, tracked_bits & ~scan.stale, [&](int k, size_t start) {
            if (start < at + inserted && start + length_of(k) > at && start < scan.first[k]) {
                scan.first[k] = static_cast<uint32_t>(start);
                scan.present |= bit(k);
            }
        });
    }
}
