// The line filter and the inline rewriting against a plain, step-by-step
// model of them on many generated lines. The model searches the whole line
// again for every pattern after every change; the real routines avoid most of
// that work, and must still give the same bytes and the same rule flag for
// every line, including lines where one removal brings a new pattern
// together.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "convert/convert.h"
#include "support/markup_lines.h"

namespace {

namespace model {

// 1-based position of the first occurrence, 0 when none.
int pos(const std::string& s, std::string_view pattern) {
    size_t at = s.find(pattern);
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}
int pos_either(const std::string& s, std::string_view first, std::string_view second) {
    int p = pos(s, first);
    return p ? p : pos(s, second);
}
bool has(const std::string& s, std::string_view pattern) {
    return pos(s, pattern) > 0;
}
// The text from 1-based position `start` to the end.
std::string from(const std::string& s, int start) {
    return static_cast<size_t>(start) > s.size() ? std::string()
                                                 : s.substr(static_cast<size_t>(start - 1));
}
// Replaces `n` characters at 1-based `p` by `by`.
void replace(std::string& s, int p, int n, std::string_view by) {
    s = s.substr(0, static_cast<size_t>(p - 1)) + std::string(by) + from(s, p + n);
}

void rewrite(std::string& s) {
    if (int p = pos_either(s, "<p>", "<P>")) replace(s, p, 3, "");
    if (int p = pos_either(s, "<EM>", "<em>")) {
        replace(s, p, 4, "_");
        if (int q = pos_either(s, "</EM>", "</em>"); q > 1) replace(s, q, 5, "_");
    }
    if (int p = pos(s, "&quot"); p > 1) {
        replace(s, p, 6, "\"");
        if (int q = pos(s, "&quot"); q > 1) replace(s, q, 6, "\"");
    }
    if (has(s, "href=")) {
        int q = pos(s, "\">");
        s = q < 6 ? std::string() : from(s, q + 2);
    }
}

void filter(std::string& s, bool& rule) {
    if (has(s, "title>") || has(s, "TITLE>") || has(s, "cript Last Revised")) {
        s = "X";
        return;
    }
    if (has(s, "<hr>") || has(s, "<HR>")) {
        size_t first = s.find_first_not_of(' ');
        s = first == std::string::npos ? std::string() : s.substr(first);
        s.erase(s.find_last_not_of(' ') + 1);
        int r = pos_either(s, "<hr>", "<HR>");
        rule = true;
        if (s == "<HR>" || s == "<hr>") {
            s.clear();
            return;
        }
        if (s.starts_with("<HR>") || s.starts_with("<hr>"))
            s = from(s, 5);
        else
            replace(s, r, 4, "");
    }
    if (has(s, "<em>") || has(s, "<EM>")) rewrite(s);
    if (has(s, "&quot") || has(s, "&QUOT")) rewrite(s);
    if (has(s, "href=") || has(s, "HREF=")) rewrite(s);
    if (has(s, "<P>") || has(s, "<p>")) rewrite(s);
    int lt = pos(s, "<"), gt = pos(s, ">");
    if (lt == 0 && gt == static_cast<int>(s.size())) s.clear();
    if (lt == 0 && gt > 2) s = from(s, gt + 1);
    if (s.starts_with("<BODY")) {
        s.clear();
        return;
    }
    if (s.empty()) return;
    std::string kept;
    for (char c : s)
        if (static_cast<unsigned char>(c) > 31) kept += c;
    std::string out;
    bool in_tag = false;
    for (char c : kept) {
        if (c == '<') in_tag = true;
        if (!in_tag) out += c;
        if (c == '>') in_tag = false;
    }
    s = out;
}

} // namespace model

TEST(FilterEquivalence, MatchesTheStepByStepModel) {
    LineMaker maker;
    int mismatches = 0;
    for (int i = 0; i < 200000 && mismatches < 5; ++i) {
        std::string line = maker.line();
        std::string expected = line;
        bool expected_rule = false;
        model::filter(expected, expected_rule);
        Text filtered = line;
        bool rule_pending = false;
        if (filter_line(filtered, rule_pending) != FilterResult::filtered || filtered != expected ||
            rule_pending != expected_rule) {
            ++mismatches;
            ADD_FAILURE() << "line: [" << line << "]\nfiltered: [" << filtered << "] rule "
                          << rule_pending << "\nexpected: [" << expected << "] rule "
                          << expected_rule;
        }
    }
}

TEST(RewriteEquivalence, MatchesTheStepByStepModel) {
    LineMaker maker;
    int mismatches = 0;
    for (int i = 0; i < 200000 && mismatches < 5; ++i) {
        std::string line = maker.line();
        std::string expected = line;
        model::rewrite(expected);
        Text rewritten = line;
        rewrite_inline_markup(rewritten);
        if (rewritten != expected) {
            ++mismatches;
            ADD_FAILURE() << "line: [" << line << "]\nrewritten: [" << rewritten << "]\nexpected: ["
                          << expected << "]";
        }
    }
}

} // namespace
