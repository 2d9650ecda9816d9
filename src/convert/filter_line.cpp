#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string_view>

#include "convert/convert.h"
#include "convert/line_scan.h"
#include "text/bytes.h"

// The filter edits the line in place: every step keeps it as long or makes
// it shorter, so a line never needs new storage.

namespace {

void trim_in_place(Text& line) {
    line.resize(view_trim_right(line).size());
    size_t lead = 0;
    while (lead < line.size() && line[lead] == ' ')
        ++lead;
    line.erase(0, lead);
}

// Calls the rewriting for a trigger found in the line.
void rewrite(ScannedLine& scanned) {
    rewrite_scanned_line(scanned);
}

// Where the "<", the ">" and the control characters (codes 0 to 31) stand
// in 64 bytes of a line, bit j for byte j.
struct TagBits {
    uint64_t lt = 0, gt = 0, control = 0;
};

// The bits of s[0, count), count at most 64; bits from count on are
// meaningless.
TagBits tag_bits(const char* s, size_t count) {
    TagBits bits;
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'),
                  last_control = _mm_set1_epi8(31);
    auto add = [&](__m128i x, size_t j) {
        auto mask = [](__m128i m) {
            return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m)));
        };
        bits.lt |= mask(_mm_cmpeq_epi8(x, lt)) << j;
        bits.gt |= mask(_mm_cmpeq_epi8(x, gt)) << j;
        bits.control |= mask(_mm_cmpeq_epi8(_mm_max_epu8(x, last_control), last_control)) << j;
    };
    size_t j = 0;
    for (; j + 16 <= count; j += 16)
        add(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j)), j);
    if (j < count) {
        char tail[16] = {};
        copy_short_down(tail, s + j, count - j);
        add(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tail)), j);
    }
#else
    for (size_t j = 0; j < count; ++j) {
        unsigned char c = static_cast<unsigned char>(s[j]);
        bits.lt |= uint64_t{c == '<'} << j;
        bits.gt |= uint64_t{c == '>'} << j;
        bits.control |= uint64_t{c <= 31} << j;
    }
#endif
    return bits;
}

// Drops control characters (codes 0 to 31) and everything from a "<" up to
// and including the next ">", 64 bytes at a time. A "<" always starts a tag
// and a ">" always ends one, so a byte is inside a tag exactly when the
// nearest "<" or ">" before it is a "<"; adding the "<" bits (moved up one)
// to the bits of the bytes that are neither sets, by the carry, every byte
// from just after a "<" up to the next "<" or ">". The kept bytes are moved
// down in runs; every run lands at or before where it stood, so bytes not
// yet looked at are never overwritten.
void strip_controls_and_tags(Text& line) {
    char* s = line.data();
    const size_t n = line.size();
    size_t out = 0;
    uint64_t in_tag = 0; // 1 when the last "<" or ">" so far was a "<"
    for (size_t base = 0; base < n; base += 64) {
        const size_t count = std::min<size_t>(64, n - base);
        TagBits bits = tag_bits(s + base, count);
        uint64_t events = bits.lt | bits.gt;
        uint64_t quiet = ~events;
        uint64_t after_lt = (quiet + (bits.lt << 1) + in_tag) ^ quiet;
        if (events) in_tag = bits.lt >> (63 - __builtin_clzll(events)) & 1;
        uint64_t kept = ~(bits.lt | after_lt | bits.control);
        if (count < 64) kept &= (uint64_t{1} << count) - 1;
        while (kept) {
            unsigned start = static_cast<unsigned>(__builtin_ctzll(kept));
            uint64_t run_bits = ~(kept >> start);
            unsigned length =
                run_bits ? static_cast<unsigned>(__builtin_ctzll(run_bits)) : 64 - start;
            copy_bytes_down(s + out, s + base + start, length);
            out += length;
            kept = start + length >= 64 ? 0 : kept & (~uint64_t{0} << (start + length));
        }
    }
    line.resize(out);
}

} // namespace

FilterResult filter_line(Text& line, bool& rule_pending) {
    if (text_length(line) > longest_document_line) return FilterResult::line_too_long;

    // Where the patterns below first occur; the rewriting keeps this up to
    // date as it edits the line.
    ScannedLine scanned(line);

    // Title and revision lines become the marker, which is never written.
    if (scanned.has(pat_title_lower) || scanned.has(pat_title_upper) || scanned.has(pat_revised)) {
        line.assign(1, 'X');
        return FilterResult::filtered;
    }

    // A horizontal rule: one tag is removed here and a dashed line follows.
    if (scanned.has(pat_hr_lower) || scanned.has(pat_hr_upper)) {
        trim_in_place(line);
        scanned.rescan();
        int rule = scanned.position(pat_hr_lower);
        if (rule == 0) rule = scanned.position(pat_hr_upper);
        rule_pending = true;
        const std::string_view upper = pattern_text(pat_hr_upper),
                               lower = pattern_text(pat_hr_lower);
        if (line == upper || line == lower) {
            line.clear();
            return FilterResult::filtered;
        }
        if (line.starts_with(upper) || line.starts_with(lower))
            line.erase(0, upper.size());
        else
            line.erase(static_cast<size_t>(rule - 1), upper.size());
        scanned.rescan();
    }

    // Inline markup: each construct found carries the whole rewriting one
    // step further.
    if (scanned.holds(pat_em_lower) || scanned.holds(pat_em_upper)) rewrite(scanned);
    if (scanned.holds(pat_quot_lower) || scanned.holds(pat_quot_upper)) rewrite(scanned);
    if (scanned.holds(pat_href_lower) || scanned.holds(pat_href_upper)) rewrite(scanned);
    if (scanned.holds(pat_p_upper) || scanned.holds(pat_p_lower)) rewrite(scanned);

    // The tail of a tag begun on an earlier line: with no "<", text up to a
    // ">" that ends the line or stands at column 3 or later goes.
    if (!std::memchr(line.data(), '<', line.size())) {
        const void* hit = std::memchr(line.data(), '>', line.size());
        int gt = hit ? static_cast<int>(static_cast<const char*>(hit) - line.data()) + 1 : 0;
        if (gt == text_length(line)) line.clear();
        if (gt > 2) line.erase(0, static_cast<size_t>(gt));
    }

    if (line.starts_with("<BODY")) {
        line.clear();
        return FilterResult::filtered;
    }
    if (line.empty()) return FilterResult::filtered;

    strip_controls_and_tags(line);
    return FilterResult::filtered;
}
