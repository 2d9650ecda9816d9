#include "convert/line_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "convert/patterns.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::string_view pattern_text[pattern_count] = {
    "<p>",   "<P>", "<EM>", "<em>", "</EM>", "</em>", "&quot",  "&QUOT",  "href=",
    "HREF=", "\">", "<",    ">",    "<hr>",  "<HR>",  "title>", "TITLE>", "cript Last Revised",
};

// Where in each pattern its anchor stands: one of the characters at which
// the scan stops ("<", ">", "&", "=", and the "v" of the revision note).
constexpr size_t anchor_offset[pattern_count] = {0, 0, 0, 0, 0, 0, 0, 0, 4,
                                                 4, 1, 0, 0, 0, 0, 5, 5, 13};

constexpr size_t longest_tracked = 5;

// Four bytes as one number, in the byte order of the machine.
uint32_t word_at(const char* s) {
    uint32_t w;
    std::memcpy(&w, s, 4);
    return w;
}
// The same for the four characters of a pattern, at compile time.
struct FourBytes {
    char bytes[4];
};
constexpr uint32_t word_of(const char (&t)[5]) {
    return std::bit_cast<uint32_t>(FourBytes{{t[0], t[1], t[2], t[3]}});
}
// The first three of four bytes.
constexpr uint32_t first_three = word_of("\xff\xff\xff\0");

bool text_at(const char* s, size_t n, size_t at, std::string_view pattern) {
    return at + pattern.size() <= n && std::memcmp(s + at, pattern.data(), pattern.size()) == 0;
}

// The patterns anchored at a "<" at position i. Most tags are none of them,
// so one test of the first four bytes passes them by.
template <class Found> void match_lt(const char* s, size_t n, size_t i, Found found) {
    if (i + 4 <= n) {
        uint32_t w = word_at(s + i);
        uint32_t w3 = w & first_three;
        constexpr uint32_t p_lower = word_of("<p>\0"), p_upper = word_of("<P>\0");
        if ((w3 == p_lower) || (w3 == p_upper) || (w == word_of("<EM>")) ||
            (w == word_of("<em>")) || (w == word_of("<hr>")) || (w == word_of("<HR>")) ||
            (w == word_of("</EM")) || (w == word_of("</em"))) {
            if (w3 == p_lower) found(pat_p_lower, i);
            if (w3 == p_upper) found(pat_p_upper, i);
            if (w == word_of("<EM>")) found(pat_em_upper, i);
            if (w == word_of("<em>")) found(pat_em_lower, i);
            if (w == word_of("<hr>")) found(pat_hr_lower, i);
            if (w == word_of("<HR>")) found(pat_hr_upper, i);
            if (i + 5 <= n && s[i + 4] == '>') {
                if (w == word_of("</EM")) found(pat_em_close_upper, i);
                if (w == word_of("</em")) found(pat_em_close_lower, i);
            }
        }
        return;
    }
    // Near the end of the line only the three-byte patterns fit.
    if (i + 3 <= n && s[i + 2] == '>') {
        if (s[i + 1] == 'p') found(pat_p_lower, i);
        if (s[i + 1] == 'P') found(pat_p_upper, i);
    }
}

template <class Found> void match_gt(const char* s, size_t i, Found found) {
    if (i >= 1 && s[i - 1] == '"') found(pat_link_end, i - 1);
    if (i >= 5) {
        uint32_t w = word_at(s + i - 5);
        if (w == word_of("titl") && s[i - 1] == 'e') found(pat_title_lower, i - 5);
        if (w == word_of("TITL") && s[i - 1] == 'E') found(pat_title_upper, i - 5);
    }
}

template <class Found> void match_amp(const char* s, size_t n, size_t i, Found found) {
    if (i + 5 > n) return;
    uint32_t w = word_at(s + i);
    if (w == word_of("&quo") && s[i + 4] == 't') found(pat_quot_lower, i);
    if (w == word_of("&QUO") && s[i + 4] == 'T') found(pat_quot_upper, i);
}

template <class Found> void match_eq(const char* s, size_t i, Found found) {
    if (i < 4) return;
    uint32_t w = word_at(s + i - 4);
    if (w == word_of("href")) found(pat_href_lower, i - 4);
    if (w == word_of("HREF")) found(pat_href_upper, i - 4);
}

template <class Found> void match_v(const char* s, size_t n, size_t i, Found found) {
    if (i >= 13 && text_at(s, n, i - 13, "cript Last Revised")) found(pat_revised, i - 13);
}

// Calls found(pattern, start) for every pattern anchored at position i.
template <class Found> void match_at(const char* s, size_t n, size_t i, Found found) {
    switch (s[i]) {
    case '<':
        found(pat_lt, i);
        match_lt(s, n, i, found);
        return;
    case '>':
        found(pat_gt, i);
        match_gt(s, i, found);
        return;
    case '&': match_amp(s, n, i, found); return;
    case '=': match_eq(s, i, found); return;
    case 'v': match_v(s, n, i, found); return;
    default: return;
    }
}

// Where each anchor character stands in s[0, count), count at most 64: bit
// j set for position j.
struct AnchorBits {
    uint64_t lt = 0, gt = 0, amp = 0, eq = 0, v = 0;
};

AnchorBits anchor_bits(const char* s, size_t count) {
    AnchorBits bits;
    size_t j = 0;
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'), amp = _mm_set1_epi8('&'),
                  eq = _mm_set1_epi8('='), v = _mm_set1_epi8('v');
    auto mask = [](__m128i x, __m128i c) {
        return static_cast<uint64_t>(
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, c))));
    };
    for (; j + 16 <= count; j += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j));
        bits.lt |= mask(x, lt) << j;
        bits.gt |= mask(x, gt) << j;
        bits.amp |= mask(x, amp) << j;
        bits.eq |= mask(x, eq) << j;
        bits.v |= mask(x, v) << j;
    }
#endif
    for (; j < count; ++j) {
        uint64_t bit = uint64_t{1} << j;
        switch (s[j]) {
        case '<': bits.lt |= bit; break;
        case '>': bits.gt |= bit; break;
        case '&': bits.amp |= bit; break;
        case '=': bits.eq |= bit; break;
        case 'v': bits.v |= bit; break;
        default: break;
        }
    }
    return bits;
}

// Calls at(position) for every set bit, lowest first.
template <class At> void for_each_bit(uint64_t bits, size_t base, At at) {
    while (bits) {
        at(base + static_cast<size_t>(__builtin_ctzll(bits)));
        bits &= bits - 1;
    }
}

// The first occurrence of pattern p starting at or after `from`.
uint32_t find_from(std::string_view line, LinePattern p, size_t from) {
    int at = find_pattern(line.substr(from), Pattern{pattern_text[p], anchor_offset[p]});
    return at == 0 ? not_found : static_cast<uint32_t>(from + static_cast<size_t>(at) - 1);
}

} // namespace

void scan_line(std::string_view line, LineScan& scan) {
    std::fill(std::begin(scan.first), std::end(scan.first), not_found);
    const char* s = line.data();
    size_t n = line.size();
    // Anchors are met in order within each kind, so the first match of a
    // pattern is its first occurrence.
    auto found = [&](LinePattern p, size_t start) {
        scan.first[p] = std::min(scan.first[p], static_cast<uint32_t>(start));
    };
    for (size_t base = 0; base < n; base += 64) {
        AnchorBits bits = anchor_bits(s + base, std::min<size_t>(64, n - base));
        if (bits.lt && scan.first[pat_lt] == not_found)
            scan.first[pat_lt] = static_cast<uint32_t>(base + __builtin_ctzll(bits.lt));
        if (bits.gt && scan.first[pat_gt] == not_found)
            scan.first[pat_gt] = static_cast<uint32_t>(base + __builtin_ctzll(bits.gt));
        for_each_bit(bits.lt, base, [&](size_t i) { match_lt(s, n, i, found); });
        for_each_bit(bits.gt, base, [&](size_t i) { match_gt(s, i, found); });
        for_each_bit(bits.amp, base, [&](size_t i) { match_amp(s, n, i, found); });
        for_each_bit(bits.eq, base, [&](size_t i) { match_eq(s, i, found); });
        for_each_bit(bits.v, base, [&](size_t i) { match_v(s, n, i, found); });
    }
}

void edit_scan(std::string_view line, LineScan& scan, size_t at, size_t removed, size_t inserted) {
    const char* s = line.data();
    size_t n = line.size();
    for (int k = 0; k < tracked_pattern_count; ++k) {
        uint32_t& f = scan.first[k];
        size_t m = pattern_text[k].size();
        if (f == not_found || f + m <= at) continue; // none, or wholly before the edit
        if (f >= at + removed) {
            f = static_cast<uint32_t>(f - removed + inserted); // wholly after it
            continue;
        }
        // The edit cut into the first occurrence: look again from where a
        // new first one could begin.
        f = find_from(line, static_cast<LinePattern>(k), at >= m - 1 ? at - (m - 1) : 0);
    }
    // Occurrences that touch the inserted characters or span the join are
    // new, and may come before the first ones found so far.
    size_t from = at >= longest_tracked - 1 ? at - (longest_tracked - 1) : 0;
    size_t to = std::min(n, at + inserted + longest_tracked - 1);
    for (size_t i = from; i < to; ++i) {
        match_at(s, n, i, [&](LinePattern p, size_t start) {
            if (p >= tracked_pattern_count) return;
            size_t m = pattern_text[p].size();
            if (start < at + inserted && start + m > at && start < scan.first[p])
                scan.first[p] = static_cast<uint32_t>(start);
        });
    }
}
