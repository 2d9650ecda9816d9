#include "convert/line_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

constexpr std::string_view pattern_text[pattern_count] = {
    "<p>",   "<P>", "<EM>", "<em>", "</EM>", "</em>", "&quot",  "&QUOT",  "href=",
    "HREF=", "\">", "<",    ">",    "<hr>",  "<HR>",  "title>", "TITLE>", "cript Last Revised",
};

constexpr size_t longest_tracked = 5;

constexpr auto pattern_length = [] {
    std::array<uint32_t, pattern_count> length{};
    for (int k = 0; k < pattern_count; ++k)
        length[k] = static_cast<uint32_t>(pattern_text[k].size());
    return length;
}();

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
        if (w3 == p_lower || w3 == p_upper || w == word_of("<EM>") || w == word_of("<em>") ||
            w == word_of("<hr>") || w == word_of("<HR>") || w == word_of("</EM") ||
            w == word_of("</em")) {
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

// Where some characters stand in 64 bytes of a line: bit j for byte j.
struct ClassBits {
    uint64_t lt = 0, gt = 0, amp = 0, eq = 0, quote = 0;
    // Letters in either case.
    uint64_t p = 0, e = 0, h = 0, t = 0;
};

// The bits of 64 readable bytes at s.
ClassBits class_bits_of_64(const char* s) {
    ClassBits bits;
#if defined(__SSE2__)
    __m128i x[4], folded[4];
    for (int b = 0; b < 4; ++b) {
        x[b] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * b));
        // With the case bit set, a letter matches its lower-case form only
        // and nothing else does.
        folded[b] = _mm_or_si128(x[b], _mm_set1_epi8(0x20));
    }
    auto equal = [](const __m128i(&v)[4], char c) {
        const __m128i k = _mm_set1_epi8(c);
        auto bits = [&](int b) {
            return static_cast<uint64_t>(
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v[b], k))));
        };
        return bits(0) | bits(1) << 16 | bits(2) << 32 | bits(3) << 48;
    };
    bits.lt = equal(x, '<');
    bits.gt = equal(x, '>');
    bits.amp = equal(x, '&');
    bits.eq = equal(x, '=');
    bits.quote = equal(x, '"');
    bits.p = equal(folded, 'p');
    bits.e = equal(folded, 'e');
    bits.h = equal(folded, 'h');
    bits.t = equal(folded, 't');
#else
    for (size_t j = 0; j < 64; ++j) {
        uint64_t bit = uint64_t{1} << j;
        switch (s[j]) {
        case '<': bits.lt |= bit; break;
        case '>': bits.gt |= bit; break;
        case '&': bits.amp |= bit; break;
        case '=': bits.eq |= bit; break;
        case '"': bits.quote |= bit; break;
        default: break;
        }
        switch (s[j] | 0x20) {
        case 'p': bits.p |= bit; break;
        case 'e': bits.e |= bit; break;
        case 'h': bits.h |= bit; break;
        case 't': bits.t |= bit; break;
        default: break;
        }
    }
#endif
    return bits;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same, 32 bytes at a time, on machines that have the instructions.
__attribute__((target("avx2"))) ClassBits class_bits_of_64_wide(const char* s) {
    __m256i x[2], folded[2];
    for (int b = 0; b < 2; ++b) {
        x[b] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32 * b));
        folded[b] = _mm256_or_si256(x[b], _mm256_set1_epi8(0x20));
    }
    auto equal = [](const __m256i(&v)[2], char c) __attribute__((target("avx2"))) {
        const __m256i k = _mm256_set1_epi8(c);
        auto bits = [&](int b) __attribute__((target("avx2"))) {
            return static_cast<uint64_t>(
                static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v[b], k))));
        };
        return bits(0) | bits(1) << 32;
    };
    ClassBits bits;
    bits.lt = equal(x, '<');
    bits.gt = equal(x, '>');
    bits.amp = equal(x, '&');
    bits.eq = equal(x, '=');
    bits.quote = equal(x, '"');
    bits.p = equal(folded, 'p');
    bits.e = equal(folded, 'e');
    bits.h = equal(folded, 'h');
    bits.t = equal(folded, 't');
    return bits;
}

const bool have_wide_vectors = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

// The bits of s[0, count), count at most 64; bytes beyond count count as
// none of the characters.
ClassBits class_bits(const char* s, size_t count) {
    char padded[64];
    if (count < 64) {
        std::memset(padded, 0, sizeof padded);
        std::memcpy(padded, s, count);
        s = padded;
    }
#if defined(__x86_64__) && defined(__GNUC__)
    if (have_wide_vectors) return class_bits_of_64_wide(s);
#endif
    return class_bits_of_64(s);
}

// Calls at(position) for every set bit, lowest first.
template <class At> void for_each_bit(uint64_t bits, size_t base, At at) {
    while (bits) {
        at(base + static_cast<size_t>(__builtin_ctzll(bits)));
        bits &= bits - 1;
    }
}

// The characters of the tracked patterns, and the pairs of characters that
// stand next to each other in one of them.
constexpr auto in_pattern = [] {
    std::array<bool, 256> in{};
    for (int k = 0; k < tracked_pattern_count; ++k)
        for (char c : pattern_text[k])
            in[static_cast<unsigned char>(c)] = true;
    return in;
}();
constexpr auto adjacent_pairs = [] {
    std::array<uint64_t, 65536 / 64> pairs{};
    for (int k = 0; k < tracked_pattern_count; ++k) {
        std::string_view t = pattern_text[k];
        for (size_t j = 0; j + 1 < t.size(); ++j) {
            unsigned pair =
                static_cast<unsigned char>(t[j]) << 8 | static_cast<unsigned char>(t[j + 1]);
            pairs[pair / 64] |= uint64_t{1} << (pair % 64);
        }
    }
    return pairs;
}();
bool adjacent_in_pattern(char a, char b) {
    unsigned pair = static_cast<unsigned char>(a) << 8 | static_cast<unsigned char>(b);
    return adjacent_pairs[pair / 64] >> (pair % 64) & 1;
}

// Two neighbouring characters of each tracked pattern that are rarely
// together in other text, and where they stand in it.
constexpr size_t pair_offset[tracked_pattern_count] = {0, 0, 0, 0, 1, 1, 0, 0, 3, 3, 0};

// The first occurrence of tracked pattern p starting at or after `from`:
// the places of its pair of characters, sixteen at a time, then a
// comparison of the whole pattern there.
uint32_t find_from(std::string_view line, LinePattern p, size_t from) {
    const char* s = line.data();
    const size_t n = line.size();
    const std::string_view text = pattern_text[p];
    const size_t offset = pair_offset[p];
    const char first = text[offset], second = text[offset + 1];
    size_t i = from + offset; // where the pair may begin
    auto check = [&](size_t pair_at) {
        size_t start = pair_at - offset;
        return text_at(s, n, start, text) ? static_cast<uint32_t>(start) : not_found;
    };
#if defined(__SSE2__)
    const __m128i a = _mm_set1_epi8(first), b = _mm_set1_epi8(second);
    for (; i + 17 <= n; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
        unsigned hits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, a), _mm_cmpeq_epi8(y, b))));
        for (; hits; hits &= hits - 1)
            if (uint32_t at = check(i + static_cast<size_t>(__builtin_ctz(hits))); at != not_found)
                return at;
    }
#endif
    for (; i + 1 < n; ++i)
        if (s[i] == first && s[i + 1] == second)
            if (uint32_t at = check(i); at != not_found) return at;
    return not_found;
}

} // namespace

void scan_line(std::string_view line, LineScan& scan) {
    std::fill(std::begin(scan.first), std::end(scan.first), not_found);
    const char* s = line.data();
    size_t n = line.size();
    auto found = [&](LinePattern p, size_t start) {
        scan.first[p] = std::min(scan.first[p], static_cast<uint32_t>(start));
    };
    // 64 bytes at a time: the bits of a few characters give, for each
    // pattern, the positions where it may start (exactly, for some), and
    // only those are compared. Chunks and bits go in order, so the first
    // match of a pattern is its first occurrence.
    ClassBits here = class_bits(s, std::min<size_t>(64, n));
    for (size_t base = 0; base < n; base += 64) {
        ClassBits next;
        if (base + 64 < n) next = class_bits(s + base + 64, std::min<size_t>(64, n - base - 64));
        // The bits of the characters k places further on.
        auto ahead = [](uint64_t here_bits, uint64_t next_bits, int k) {
            return here_bits >> k | next_bits << (64 - k);
        };
        auto lt_ = here.lt;
        auto gt = [&](int k) { return ahead(here.gt, next.gt, k); };
        auto e = [&](int k) { return ahead(here.e, next.e, k); };
        auto t = [&](int k) { return ahead(here.t, next.t, k); };

        if (here.lt && scan.first[pat_lt] == not_found)
            found(pat_lt, base + static_cast<size_t>(__builtin_ctzll(here.lt)));
        if (here.gt && scan.first[pat_gt] == not_found)
            found(pat_gt, base + static_cast<size_t>(__builtin_ctzll(here.gt)));
        if (uint64_t link_end = here.quote & gt(1))
            found(pat_link_end, base + static_cast<size_t>(__builtin_ctzll(link_end)));

        uint64_t para = lt_ & ahead(here.p, next.p, 1) & gt(2); // exact but for case
        uint64_t four = lt_ & gt(3);
        uint64_t em = four & e(1);
        uint64_t rule = four & ahead(here.h, next.h, 1);
        uint64_t em_close = lt_ & e(2) & gt(4);
        uint64_t quot = here.amp & t(4);
        uint64_t href = here.h & e(2) & ahead(here.eq, next.eq, 4);
        uint64_t title = here.t & t(2) & gt(5);
        uint64_t revised = t(4) & t(9) & e(12) & e(16);

        auto check = [&](uint64_t candidates, LinePattern a, LinePattern b) {
            for_each_bit(candidates, base, [&](size_t i) {
                if (text_at(s, n, i, pattern_text[a])) found(a, i);
                if (text_at(s, n, i, pattern_text[b])) found(b, i);
            });
        };
        for_each_bit(para, base,
                     [&](size_t i) { found(s[i + 1] == 'p' ? pat_p_lower : pat_p_upper, i); });
        check(em, pat_em_upper, pat_em_lower);
        check(rule, pat_hr_lower, pat_hr_upper);
        check(em_close, pat_em_close_upper, pat_em_close_lower);
        check(quot, pat_quot_lower, pat_quot_upper);
        check(href, pat_href_lower, pat_href_upper);
        check(title, pat_title_lower, pat_title_upper);
        for_each_bit(revised, base, [&](size_t i) {
            if (text_at(s, n, i, pattern_text[pat_revised])) found(pat_revised, i);
        });
        here = next;
    }
    scan.present = 0;
    for (int k = 0; k < tracked_pattern_count; ++k)
        scan.present |= static_cast<unsigned>(scan.first[k] != not_found) << k;
    scan.stale = 0;
}

void LineScan::look_again(std::string_view line, LinePattern p) {
    first[p] = find_from(line, p, stale_from[p]);
    stale &= ~(1u << p);
    if (first[p] != not_found) present |= 1u << p;
}

void edit_scan(std::string_view line, LineScan& scan, size_t at, size_t removed, size_t inserted) {
    const char* s = line.data();
    size_t n = line.size();
    // First occurrences wholly before the edit stay, those after it move.
    // One that the edit cut into (the edited one, mostly) goes stale: a new
    // first one can begin no earlier than where an occurrence could touch
    // the edit.
    auto earliest_touching = [&](int k) {
        size_t m = pattern_length[k];
        return static_cast<uint32_t>(at >= m - 1 ? at - (m - 1) : 0);
    };
    for (unsigned rest = scan.stale; rest; rest &= rest - 1) {
        int k = __builtin_ctz(rest);
        uint32_t& from = scan.stale_from[k];
        if (from > at)
            from = from >= at + removed ? static_cast<uint32_t>(from - removed + inserted)
                                        : static_cast<uint32_t>(at);
        from = std::min(from, earliest_touching(k));
    }
    for (unsigned rest = scan.present; rest; rest &= rest - 1) {
        int k = __builtin_ctz(rest);
        uint32_t& f = scan.first[k];
        if (f + pattern_length[k] <= at) continue;
        if (f >= at + removed) {
            f = static_cast<uint32_t>(f - removed + inserted);
            continue;
        }
        scan.present &= ~(1u << k);
        scan.stale |= 1u << k;
        scan.stale_from[k] = earliest_touching(k);
    }
    // Occurrences that touch the inserted characters or span the join are
    // new, and may come before the first ones found so far. Most edits can
    // form none: the two characters brought together, or the one put in, are
    // in no pattern.
    bool may_form = inserted == 0 ? at > 0 && at < n && adjacent_in_pattern(s[at - 1], s[at])
                                  : in_pattern[static_cast<unsigned char>(s[at])];
    if (!may_form) return;
    size_t from = at >= longest_tracked - 1 ? at - (longest_tracked - 1) : 0;
    size_t to = std::min(n, at + inserted + longest_tracked - 1);
    for (size_t i = from; i < to; ++i) {
        match_at(s, n, i, [&](LinePattern p, size_t start) {
            if (p >= tracked_pattern_count || (scan.stale >> p & 1)) return;
            size_t m = pattern_text[p].size();
            if (start < at + inserted && start + m > at && start < scan.first[p]) {
                scan.first[p] = static_cast<uint32_t>(start);
                scan.present |= 1u << p;
            }
        });
    }
}
