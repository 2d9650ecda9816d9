#include <cstring>
#include <string_view>

#include "console/panels.h"
#include "convert/convert.h"
#include "convert/patterns.h"
#include "run/run_state.h"

// The filter edits the line in place: every step keeps it as long or makes
// it shorter, so a line never needs new storage.

namespace {

constexpr int longest_line = 900;

constexpr Pattern title_lower{"title>", 5};
constexpr Pattern title_upper{"TITLE>", 5};
constexpr Pattern revised{"cript Last Revised", 6};
constexpr Pattern rule_lower{"<hr>", 0};
constexpr Pattern rule_upper{"<HR>", 0};
constexpr Pattern em_lower{"<em>", 0};
constexpr Pattern em_upper{"<EM>", 0};
constexpr Pattern quot_lower{"&quot", 0};
constexpr Pattern quot_upper{"&QUOT", 0};
constexpr Pattern href_lower{"href=", 4};
constexpr Pattern href_upper{"HREF=", 4};
constexpr Pattern para_upper{"<P>", 0};
constexpr Pattern para_lower{"<p>", 0};

bool contains(std::string_view line, const Pattern& pattern) {
    return find_pattern(line, pattern) > 0;
}

bool contains_either(std::string_view line, const Pattern& first, const Pattern& second) {
    return contains(line, first) || contains(line, second);
}

bool holds(std::string_view line, char c) {
    return std::memchr(line.data(), c, line.size()) != nullptr;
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

    // Every pattern but the revision note holds one of these bytes. The
    // steps below only remove bytes (the rewriting adds only "_" and a
    // quotation mark), so a byte absent now stays absent.
    const bool has_lt = holds(line, '<');
    const bool has_gt = holds(line, '>');
    const bool has_amp = holds(line, '&');
    const bool has_eq = holds(line, '=');

    // Title and revision lines become the marker, which is never written.
    if ((has_gt && contains_either(line, title_lower, title_upper)) || contains(line, revised)) {
        line.assign(1, 'X');
        return;
    }

    // A horizontal rule: one tag is removed here and a dashed line follows.
    if (has_lt && contains_either(line, rule_lower, rule_upper)) {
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
    }

    // Inline markup: each construct found carries the whole rewriting one
    // step further.
    if (has_lt && contains_either(line, em_lower, em_upper)) rewrite();
    if (has_amp && contains_either(line, quot_lower, quot_upper)) rewrite();
    if (has_eq && contains_either(line, href_lower, href_upper)) rewrite();
    if (has_lt && contains_either(line, para_upper, para_lower)) rewrite();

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
