#include <string_view>

#include "console/panels.h"
#include "convert/convert.h"
#include "run/run_state.h"

// The filter edits the line in place: every step keeps it as long or makes
// it shorter, so a line never needs new storage.

namespace {

constexpr int longest_line = 900;

bool contains(std::string_view line, std::string_view pattern) {
    return text_find(line, pattern) > 0;
}

bool contains_either(std::string_view line, std::string_view first, std::string_view second) {
    return contains(line, first) || contains(line, second);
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

    // Title and revision lines become the marker, which is never written.
    if (contains_either(line, "title>", "TITLE>") || contains(line, "cript Last Revised")) {
        line.assign(1, 'X');
        return;
    }

    // A horizontal rule: one tag is removed here and a dashed line follows.
    if (contains_either(line, "<hr>", "<HR>")) {
        trim_in_place(line);
        int rule = text_find(line, "<hr>");
        if (rule == 0) rule = text_find(line, "<HR>");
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
    if (contains_either(line, "<em>", "<EM>")) rewrite();
    if (contains_either(line, "&quot", "&QUOT")) rewrite();
    if (contains_either(line, "href=", "HREF=")) rewrite();
    if (contains_either(line, "<P>", "<p>")) rewrite();

    // The tail of a tag begun on an earlier line: with no "<", text up to a
    // ">" that ends the line or stands at column 3 or later goes.
    int lt = text_find(line, "<");
    int gt = text_find(line, ">");
    if (lt == 0 && gt == text_length(line)) line.clear();
    if (lt == 0 && gt > 2) line.erase(0, static_cast<size_t>(gt));

    if (line.starts_with("<BODY")) {
        line.clear();
        return;
    }
    if (line.empty()) return;

    strip_controls_and_tags(line);
}
