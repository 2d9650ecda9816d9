#include "convert/line_scan.h"

#include "text/bytes.h"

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
    "<p>",
    "<P>",
    "<EM>",
    "<em>",
    "</EM>",
    "</em>",
    "&quot",
    "&QUOT",
    "href=",
    "HREF=",
    "\">",
    "<",
    "<hr>",
    "<HR>",
    "title>",
    "TITLE>",
    "cript Last Revised",
};

constexpr size_t longest_tracked = 5;
constexpr unsigned tracked_bits = (1u << tracked_pattern_count) - 1;

constexpr auto pattern_length = [] {
    std::array<uint32_t, pattern_count> length{};
    for (size_t k = 0; k < pattern_count; ++k)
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
    case '>': match_gt(s, i, found); return;
    case '&': match_amp(s, n, i, found); return;
    case '=': match_eq(s, i, found); return;
    case 'v': match_v(s, n, i, found); return;
    default: return;
    }
}

// Where the patterns may start in 64 bytes of a line, bit j for byte j,
// found by comparing the bytes at a few places of each pattern with it
// (letters in either case), in groups. A candidate holds the ">", "=" or
// letter that ends its pattern's first four or five bytes, so those can be
// read and compared.
struct Candidates {
    uint64_t lt = 0, link_end = 0; // exact
    uint64_t tag = 0;              // "<p>", "<EM>", "</EM>", "<hr>" in either case
    uint64_t entity_or_link = 0;   // "&quot", "href=" in either case
    uint64_t marker = 0;           // "title>" in either case, the revision note
};

// Bytes the candidate search reads beyond the 64 it looks at.
constexpr size_t candidate_reach = 16;

#if defined(__SSE2__)
Candidates candidates_of_64(const char* s) {
    Candidates c;
    for (int b = 0; b < 4; ++b) {
        const char* p = s + 16 * b;
        auto at = [&](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)); };
        // With the case bit set, a letter matches its lower-case form only
        // and nothing else does.
        auto folded = [&](int k) { return _mm_or_si128(at(k), _mm_set1_epi8(0x20)); };
        auto is = [](__m128i x, char ch) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(ch)); };
        auto both = [](__m128i x, __m128i y) { return _mm_and_si128(x, y); };
        auto either = [](__m128i x, __m128i y) { return _mm_or_si128(x, y); };
        auto add = [&](uint64_t& bits, __m128i m) {
            bits |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m))) << (16 * b);
        };
        __m128i x0 = at(0), f0 = folded(0), f1 = folded(1), f2 = folded(2);
        __m128i x4 = at(4), f4 = folded(4);
        __m128i lt = is(x0, '<');
        __m128i three = both(is(f1, 'p'), is(at(2), '>'));
        __m128i four = both(either(is(f1, 'e'), is(f1, 'h')), is(at(3), '>'));
        __m128i five = both(is(f2, 'e'), is(x4, '>'));
        add(c.lt, lt);
        add(c.link_end, both(is(x0, '"'), is(at(1), '>')));
        add(c.tag, both(lt, either(either(three, four), five)));
        add(c.entity_or_link, either(both(is(x0, '&'), is(f4, 't')),
                                     both(both(is(f0, 'h'), is(f2, 'e')), is(x4, '='))));
        add(c.marker, either(both(both(is(f0, 't'), is(f2, 't')), is(at(5), '>')),
                             both(both(is(f4, 't'), is(folded(9), 't')), is(folded(12), 'e'))));
    }
    return c;
}
#else
Candidates candidates_of_64(const char* s) {
    Candidates c;
    auto fold = [](char ch) { return static_cast<char>(ch | 0x20); };
    for (int j = 0; j < 64; ++j) {
        const char* p = s + j;
        uint64_t bit = uint64_t{1} << j;
        if (p[0] == '<') c.lt |= bit;
        if (p[0] == '"' && p[1] == '>') c.link_end |= bit;
        if (p[0] == '<' && ((fold(p[1]) == 'p' && p[2] == '>') ||
                            ((fold(p[1]) == 'e' || fold(p[1]) == 'h') && p[3] == '>') ||
                            (fold(p[2]) == 'e' && p[4] == '>')))
            c.tag |= bit;
        if ((p[0] == '&' && fold(p[4]) == 't') ||
            (fold(p[0]) == 'h' && fold(p[2]) == 'e' && p[4] == '='))
            c.entity_or_link |= bit;
        if ((fold(p[0]) == 't' && fold(p[2]) == 't' && p[5] == '>') ||
            (fold(p[4]) == 't' && fold(p[9]) == 't' && fold(p[12]) == 'e'))
            c.marker |= bit;
    }
    return c;
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// The same, 32 bytes at a time, on machines that have the instructions.
#define WIDE __attribute__((target("avx2"), always_inline)) inline
WIDE __m256i wide_at(const char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
WIDE __m256i wide_folded(const char* p) {
    return _mm256_or_si256(wide_at(p), _mm256_set1_epi8(0x20));
}
WIDE __m256i wide_is(__m256i x, char ch) {
    return _mm256_cmpeq_epi8(x, _mm256_set1_epi8(ch));
}
WIDE __m256i wide_both(__m256i x, __m256i y) {
    return _mm256_and_si256(x, y);
}
WIDE __m256i wide_either(__m256i x, __m256i y) {
    return _mm256_or_si256(x, y);
}
WIDE uint64_t wide_bits(__m256i m) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(m));
}
#undef WIDE

__attribute__((target("avx2"))) Candidates candidates_of_64_wide(const char* s) {
    Candidates c;
    for (int b = 0; b < 2; ++b) {
        const char* p = s + 32 * b;
        const int shift = 32 * b;
        __m256i x0 = wide_at(p), f0 = wide_folded(p), f1 = wide_folded(p + 1);
        __m256i f2 = wide_folded(p + 2), x4 = wide_at(p + 4), f4 = wide_folded(p + 4);
        __m256i lt = wide_is(x0, '<');
        __m256i three = wide_both(wide_is(f1, 'p'), wide_is(wide_at(p + 2), '>'));
        __m256i four = wide_both(wide_either(wide_is(f1, 'e'), wide_is(f1, 'h')),
                                 wide_is(wide_at(p + 3), '>'));
        __m256i five = wide_both(wide_is(f2, 'e'), wide_is(x4, '>'));
        c.lt |= wide_bits(lt) << shift;
        c.link_end |= wide_bits(wide_both(wide_is(x0, '"'), wide_is(wide_at(p + 1), '>'))) << shift;
        c.tag |= wide_bits(wide_both(lt, wide_either(wide_either(three, four), five))) << shift;
        c.entity_or_link |=
            wide_bits(wide_either(
                wide_both(wide_is(x0, '&'), wide_is(f4, 't')),
                wide_both(wide_both(wide_is(f0, 'h'), wide_is(f2, 'e')), wide_is(x4, '='))))
            << shift;
        c.marker |= wide_bits(wide_either(
                        wide_both(wide_both(wide_is(f0, 't'), wide_is(f2, 't')),
                                  wide_is(wide_at(p + 5), '>')),
                        wide_both(wide_both(wide_is(f4, 't'), wide_is(wide_folded(p + 9), 't')),
                                  wide_is(wide_folded(p + 12), 'e'))))
                    << shift;
    }
    return c;
}

const bool have_wide_vectors = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

Candidates candidates(const char* s) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (have_wide_vectors) return candidates_of_64_wide(s);
#endif
    return candidates_of_64(s);
}

// Calls at(position) for every set bit, lowest first.
template <class At> void for_each_bit(uint64_t bits, size_t base, At at) {
    while (bits) {
        at(base + static_cast<size_t>(__builtin_ctzll(bits)));
        bits &= bits - 1;
    }
}

// The pairs of characters that stand next to each other in a tracked
// pattern.
constexpr auto adjacent_pairs = [] {
    std::array<uint64_t, 65536 / 64> pairs{};
    for (int k = 0; k < tracked_pattern_count; ++k) {
        std::string_view t = pattern_text[k];
        for (size_t j = 0; j + 1 < t.size(); ++j) {
            unsigned pair = static_cast<unsigned>(static_cast<unsigned char>(t[j]) << 8 |
                                                  static_cast<unsigned char>(t[j + 1]));
            pairs[pair / 64] |= uint64_t{1} << (pair % 64);
        }
    }
    return pairs;
}();
bool adjacent_in_pattern(char a, char b) {
    unsigned pair =
        static_cast<unsigned>(static_cast<unsigned char>(a) << 8 | static_cast<unsigned char>(b));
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
    scan.present = 0;
    scan.stale = 0;
    const size_t n = line.size();
    const char* s = line.data();
    // The search reads whole blocks and a little beyond: near the end of the
    // line it reads a copy followed by zero bytes, which match no pattern.
    // The candidates it gives are compared in the line itself, whose
    // patterns' bytes they show to be there.
    char tail[64 + candidate_reach];
    auto found = [&](LinePattern p, size_t start) {
        if (scan.first[p] == not_found) scan.first[p] = static_cast<uint32_t>(start);
        scan.present |= 1u << p;
    };
    // Blocks and bits go in order, so the first match of a pattern is its
    // first occurrence.
    for (size_t base = 0; base < n; base += 64) {
        const char* block = s + base;
        if (n - base < sizeof tail) {
            std::memset(tail, 0, sizeof tail);
            copy_bytes_down(tail, block, n - base);
            block = tail;
        }
        Candidates c = candidates(block);
        if (c.lt && scan.first[pat_lt] == not_found)
            found(pat_lt, base + static_cast<size_t>(__builtin_ctzll(c.lt)));
        if (c.link_end)
            found(pat_link_end, base + static_cast<size_t>(__builtin_ctzll(c.link_end)));
        for_each_bit(c.tag, base, [&](size_t i) {
            uint32_t w = word_at(s + i);
            switch (s[i + 1]) {
            case 'p':
                if (s[i + 2] == '>') found(pat_p_lower, i);
                break;
            case 'P':
                if (s[i + 2] == '>') found(pat_p_upper, i);
                break;
            case '/':
                if (s[i + 4] != '>') break;
                if (w == word_of("</EM")) found(pat_em_close_upper, i);
                if (w == word_of("</em")) found(pat_em_close_lower, i);
                break;
            default:
                if (w == word_of("<EM>")) found(pat_em_upper, i);
                if (w == word_of("<em>")) found(pat_em_lower, i);
                if (w == word_of("<hr>")) found(pat_hr_lower, i);
                if (w == word_of("<HR>")) found(pat_hr_upper, i);
                break;
            }
        });
        for_each_bit(c.entity_or_link, base, [&](size_t i) {
            uint32_t w = word_at(s + i);
            if (w == word_of("&quo") && s[i + 4] == 't') found(pat_quot_lower, i);
            if (w == word_of("&QUO") && s[i + 4] == 'T') found(pat_quot_upper, i);
            if (w == word_of("href")) found(pat_href_lower, i);
            if (w == word_of("HREF")) found(pat_href_upper, i);
        });
        for_each_bit(c.marker, base, [&](size_t i) {
            uint32_t w = word_at(s + i);
            if (w == word_of("titl") && s[i + 4] == 'e') found(pat_title_lower, i);
            if (w == word_of("TITL") && s[i + 4] == 'E') found(pat_title_upper, i);
            if (text_at(s, n, i, pattern_text[pat_revised])) found(pat_revised, i);
        });
    }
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
        size_t m = pattern_length[static_cast<size_t>(k)];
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
    for (unsigned rest = scan.present & tracked_bits; rest; rest &= rest - 1) {
        int k = __builtin_ctz(rest);
        uint32_t& f = scan.first[k];
        if (f + pattern_length[static_cast<size_t>(k)] <= at) continue;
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
    // form none: no two characters next to each other in a pattern are
    // brought together, or put next to the one put in.
    bool may_form = inserted == 0 ? at > 0 && at < n && adjacent_in_pattern(s[at - 1], s[at])
                                  : (at > 0 && adjacent_in_pattern(s[at - 1], s[at])) ||
                                        (at + 1 < n && adjacent_in_pattern(s[at], s[at + 1]));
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
