#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string_view>

#include "console/panels.h"
#include "convert/convert.h"
#include "convert/patterns.h"
#include "run/run_state.h"

// The filter edits the line in place: every step keeps it as long or makes
// it shorter, so a line never needs new storage.

namespace {

constexpr int longest_line = 900;

constexpr Pattern rule_lower{"<hr>", 0};
constexpr Pattern rule_upper{"<HR>", 0};

// The constructs a line holds, as bits.
enum : unsigned {
    holds_title = 1 << 0,   // "title>" or "TITLE>"
    holds_revised = 1 << 1, // "cript Last Revised"
    holds_rule = 1 << 2,    // "<hr>" or "<HR>"
    holds_em = 1 << 3,      // "<em>" or "<EM>"
    holds_quot = 1 << 4,    // "&quot" or "&QUOT"
    holds_href = 1 << 5,    // "href=" or "HREF="
    holds_para = 1 << 6,    // "<P>" or "<p>"
};

// The bytes at which a construct can be recognised: its "<", "&", the ">"
// ending a title tag, the "=" ending a link attribute, the "L" of the
// revision note.
constexpr std::string_view anchors = "<>&=L";
constexpr auto anchor_bytes = [] {
    std::array<bool, 256> anchor{};
    for (unsigned char c : anchors)
        anchor[c] = true;
    return anchor;
}();

// Calls visit(i) for the index of every anchor byte of the line, in order;
// sixteen bytes at a time where the machine has the vector instructions.
template <typename Visit> void for_each_anchor(const char* s, size_t n, Visit&& visit) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'), amp = _mm_set1_epi8('&'),
                  eq = _mm_set1_epi8('='), ell = _mm_set1_epi8('L');
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, gt)),
                         _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, eq)),
                                      _mm_cmpeq_epi8(v, ell)));
        for (unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hits)); bits != 0;
             bits &= bits - 1)
            visit(i + static_cast<size_t>(__builtin_ctz(bits)));
    }
#endif
    for (; i < n; ++i)
        if (anchor_bytes[static_cast<unsigned char>(s[i])]) visit(i);
}

// Finds every construct of the line in one pass over it. Equivalent to
// looking each pattern up with text_find, at a fraction of the cost.
unsigned scan_markup(std::string_view line) {
    const char* s = line.data();
    const size_t n = line.size();
    // Whether `pattern` stands at index i (which may lie before the line).
    auto at = [&](size_t back, size_t i, std::string_view pattern) {
        return i >= back && n - (i - back) >= pattern.size() &&
               std::memcmp(s + i - back, pattern.data(), pattern.size()) == 0;
    };
    unsigned found = 0;
    for_each_anchor(s, n, [&](size_t i) {
        switch (s[i]) {
        case '<':
            if (at(0, i, "<hr>") || at(0, i, "<HR>")) found |= holds_rule;
            if (at(0, i, "<em>") || at(0, i, "<EM>")) found |= holds_em;
            if (at(0, i, "<p>") || at(0, i, "<P>")) found |= holds_para;
            break;
        case '>':
            if (at(5, i, "title>") || at(5, i, "TITLE>")) found |= holds_title;
            break;
        case '&':
            if (at(0, i, "&quot") || at(0, i, "&QUOT")) found |= holds_quot;
            break;
        case '=':
            if (at(4, i, "href=") || at(4, i, "HREF=")) found |= holds_href;
            break;
        default: // 'L'
            if (at(6, i, "cript Last Revised")) found |= holds_revised;
            break;
        }
    });
    return found;
}

int position_of(std::string_view line, char c) {
    const void* hit = std::memchr(line.data(), c, line.size());
    return hit ? static_cast<int>(static_cast<const char*>(hit) - line.data()) + 1 : 0;
}

void trim_in_place(Text& line) {
    line.resize(view_trim_right(line).size());
    size_t lead = 0;
    while (lead < line.size() && line[lead] == ' ')
        ++lead;
    line.erase(0, lead);
}

// Calls the rewriting for a trigger found in the line; the filter's own
// steps go on under their own statement number.
void rewrite() {
    rewrite_inline_markup();
    statement(500);
}

// Drops control characters (codes 0 to 31) and everything from a "<" up to
// and including the next ">". One pass does both: a control character is
// never "<" or ">", so dropping it first or on the way gives the same text.
void strip_controls_and_tags(Text& line) {
    size_t n = line.size();
    size_t i = 0;
    // Most lines of a document are plain text: skip what stays as it is.
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c <= 31 || c == '<') break;
        ++i;
    }
    size_t out = i;
    bool in_tag = false;
    for (; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c <= 31) continue;
        if (c == '<') in_tag = true;
        if (!in_tag) line[out++] = static_cast<char>(c);
        if (c == '>') in_tag = false;
    }
    line.resize(out);
}

} // namespace

void filter_line() {
    statement(500);
    Text& line = run.line_text;

    if (text_length(line) > longest_line) show_error_box(box_line_too_long);

    unsigned found = scan_markup(line);

    // Title and revision lines become the marker, which is never written.
    if (found & (holds_title | holds_revised)) {
        line.assign(1, 'X');
        return;
    }

    // A horizontal rule: one tag is removed here and a dashed line follows.
    if (found & holds_rule) {
        trim_in_place(line);
        int rule = find_pattern(line, rule_lower);
        if (rule == 0) rule = find_pattern(line, rule_upper);
        run.rule_pending = true;
        if (line == "<HR>" || line == "<hr>") {
            line.clear();
            return;
        }
        if (line.starts_with("<HR>") || line.starts_with("<hr>"))
            line.erase(0, 4);
        else
            line.erase(static_cast<size_t>(rule - 1), 4);
        found = scan_markup(line); // the join may form a construct
    }

    // Inline markup: each construct found carries the whole rewriting one
    // step further. Each test sees the line as the call before it left it.
    if (found & holds_em) {
        rewrite();
        found = scan_markup(line);
    }
    if (found & holds_quot) {
        rewrite();
        found = scan_markup(line);
    }
    if (found & holds_href) {
        rewrite();
        found = scan_markup(line);
    }
    if (found & holds_para) rewrite();

    // The tail of a tag begun on an earlier line: with no "<", text up to a
    // ">" that ends the line or stands at column 3 or later goes.
    int lt = position_of(line, '<');
    int gt = position_of(line, '>');
    if (lt == 0 && gt == text_length(line)) line.clear();
    if (lt == 0 && gt > 2) line.erase(0, static_cast<size_t>(gt));

    if (line.starts_with("<BODY")) {
        line.clear();
        return;
    }
    if (line.empty()) return;

    strip_controls_and_tags(line);
}
