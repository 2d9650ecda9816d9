// The quick line filter against the whole one, on generated lines set in a
// buffer between bytes of markup (which it must never read as part of the
// line), where it finds the line's end, and its classifications against
// each other; each form the machine can run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "convert/convert.h"
#include "convert/line_scan.h"
#include "convert/quick_filter.h"
#include "support/markup_lines.h"

namespace {

// Puts `line` and a line end after `before` and ahead of `after` in one
// buffer and runs the quick filter on it, with the buffer's end as the end
// of what it may read.
struct Placed {
    std::vector<char> bytes;
    const char* line = nullptr;
};
Placed place(const std::string& before, const std::string& line, const std::string& after) {
    Placed placed;
    std::string all = before + line + "\r\n" + after;
    placed.bytes.assign(all.begin(), all.end());
    placed.line = placed.bytes.data() + before.size();
    return placed;
}

// Each form of the quick filter this machine can run.
using QuickForm = int (*)(const char*, const char*, char*, size_t&);
struct Form {
    const char* name;
    QuickForm filter;
};
std::vector<Form> usable_forms() {
    std::vector<Form> forms{{"baseline", &quick_filter_line_baseline}};
#if defined(VELDO_AVX2_FORMS)
    if (avx2_forms_usable()) forms.push_back({"avx2", &quick_filter_line_avx2});
#endif
#if defined(VELDO_AVX512_FORMS)
    if (avx512_forms_usable()) forms.push_back({"avx512", &quick_filter_line_avx512});
#endif
    return forms;
}

// The answer of a form of the quick filter; the filtered line in `result`
// when it took the line, whose length it must have found.
int quick(QuickForm form, const Placed& placed, const std::string& line, std::string& result) {
    std::vector<char> out(quick_filter_out_size, '\x7f');
    size_t length = 0;
    int got = form(placed.line, placed.bytes.data() + placed.bytes.size(), out.data(), length);
    if (got != quick_filter_no_line) {
        EXPECT_EQ(length, line.size()) << line;
    }
    if (got >= 0) result.assign(out.data(), static_cast<size_t>(got));
    return got;
}

// The same for `line` alone in its buffer, with spaces after it.
int quick_alone(QuickForm form, const std::string& line, std::string& result) {
    Placed placed = place("", line, std::string(64, ' '));
    return quick(form, placed, line, result);
}

// What the whole filter makes of `line`, which it takes whole.
void whole_filter(const std::string& line, Text& expected) {
    expected = line;
    bool rule_pending = false;
    ASSERT_EQ(filter_line(expected, rule_pending), FilterResult::filtered) << line;
}

TEST(QuickFilter, GivesTheWholeFiltersLineOrDeclines) {
    // Every form takes and declines the same lines as the baseline.
    std::vector<int> baseline_answers[2];
    for (const Form& form : usable_forms())
        for (bool rare : {true, false}) {
            std::vector<int>& answers = baseline_answers[rare];
            const bool baseline = answers.empty();
            LineMaker maker(rare ? 0x9e3779b97f4a7c15ull : 0x2545f4914f6cdd1dull, rare);
            LineMaker around(0x5851f42d4c957f2dull);
            int mismatches = 0, taken = 0, declined = 0;
            const int lines = 100000;
            for (int i = 0; i < lines && mismatches < 5; ++i) {
                std::string line = maker.line();
                // What stands around the line looks like markup too, so that a
                // read past either end would show in the result.
                Placed placed = place(around.line().substr(0, 9), line,
                                      around.line() + std::string(64, 'x') + "<p>\">&quot");
                Text expected = line;
                bool rule_pending = false;
                if (filter_line(expected, rule_pending) != FilterResult::filtered) continue;
                std::string result;
                const int got = quick(form.filter, placed, line, result);
                const size_t index = static_cast<size_t>(taken + declined);
                if (baseline)
                    answers.push_back(got);
                else if (index >= answers.size() || answers[index] != got) {
                    ++mismatches;
                    ADD_FAILURE() << form.name << " answers " << got << " for [" << line << "]";
                }
                if (got == quick_filter_marker || got == quick_filter_rule) {
                    // Named, with the whole filter's result.
                    ++taken;
                    const bool rule = got == quick_filter_rule;
                    if (expected != (rule ? "" : "X") || rule_pending != rule) {
                        ++mismatches;
                        ADD_FAILURE() << form.name << " answers " << got << " for [" << line
                                      << "]\nwhole: [" << expected << "]";
                    }
                    continue;
                }
                if (got < 0) {
                    ++declined;
                    continue;
                }
                ++taken;
                if (result != expected || rule_pending) {
                    ++mismatches;
                    ADD_FAILURE() << form.name << " line: [" << line << "]\nquick: [" << result
                                  << "]\nwhole: [" << expected << "]";
                }
            }
            // Most lines without a rule, a title or a revision note are taken.
            EXPECT_GT(taken, rare ? lines / 5 : lines / 2) << form.name << " rare markup: " << rare;
        }
}

TEST(QuickFilter, NamesTheLinesItLeavesToTheWholeFilter) {
    const std::string ordinary = "a <EM>b</EM> &quot;c&quot; <A HREF=\"d.htm\">e</A> <P>";
    constexpr int taken = 0;
    struct Case {
        std::string line;
        int answer; // taken, or what the quick filter answers instead
    };
    const Case cases[] = {
        {ordinary, taken},
        {"a rule <HR> here", quick_filter_declined},
        {"<hr>", quick_filter_rule},
        {"  <HR>   ", quick_filter_rule},
        {"<HR><hr>", quick_filter_declined},
        {"<TITLE>A page</TITLE>", quick_filter_marker},
        {"x title> y", quick_filter_marker},
        {"JavaScript Last Revised 1997", quick_filter_marker},
        // A title makes the marker of a rule's line too.
        {"<hr> title>", quick_filter_marker},
        // Removing the paragraph tag joins "<E" and "M>".
        {"<E<p>M> a", quick_filter_declined},
        // The quote entity's replacement joins a quotation mark and ">".
        {"a &quot;> b", quick_filter_declined},
        {std::string(900, 'a'), taken},
        {std::string(901, 'a'), quick_filter_no_line},
        // The line rules drop a NUL.
        {std::string("a\0b", 3), quick_filter_no_line},
    };
    for (const Form& form : usable_forms())
        for (const Case& c : cases) {
            std::string result;
            const int got = quick_alone(form.filter, c.line, result);
            EXPECT_EQ(got >= 0 ? taken : got, c.answer) << form.name << ' ' << c.line;
        }
}

TEST(QuickFilter, RewritesAsTheWholeFilterWhereAQuoteEntityMeetsAnotherPattern) {
    // The edit of a quote entity takes the byte after it too, here the
    // first byte of another occurrence, which the rewriting must then look
    // for again.
    const std::string lines[] = {
        "a &quot<EM>b</EM> c &quot;d",    "x &quot&quot; y &quot;z",     "a &quot<P>b <P>c &quot;",
        "a <EM>b&quot</EM> c <EM>d</EM>", "a &quot\">b <A HREF=\"c\">d", "&quot&QUOT; a &quot;b",
        "a &quothref=\"b\">c &quot;",
    };
    int taken = 0;
    for (const Form& form : usable_forms())
        for (const std::string& line : lines) {
            Text expected;
            ASSERT_NO_FATAL_FAILURE(whole_filter(line, expected));
            std::string result;
            if (quick_alone(form.filter, line, result) < 0) continue;
            ++taken;
            EXPECT_EQ(result, expected) << form.name << ' ' << line;
        }
    EXPECT_GT(taken, 0);
}

TEST(QuickFilter, EmptiesALineThatABodyTagStartsOnceEdited) {
    // Dropping the paragraph tag brings the body tag together.
    const std::string lines[] = {"<<p>BODY> a", "<BO<p>DY> a", "<<p>Bx a", "<<p>TD> a"};
    for (const Form& form : usable_forms())
        for (const std::string& line : lines) {
            Text expected;
            ASSERT_NO_FATAL_FAILURE(whole_filter(line, expected));
            std::string result;
            ASSERT_GE(quick_alone(form.filter, line, result), 0) << form.name << ' ' << line;
            EXPECT_EQ(result, expected) << form.name << ' ' << line;
        }
}

TEST(QuickFilter, ReadsNoFurtherThanItIsAllowed) {
    // The line end is looked for in whole groups of 64 bytes: a line whose
    // end is in a group that passes the end of what may be read is left to
    // the line rules.
    for (const Form& form : usable_forms())
        for (size_t n : {size_t{0}, size_t{61}, size_t{62}, size_t{63}, size_t{100}, size_t{126}}) {
            std::string bytes(n, 'w');
            bytes += "\r\n";
            std::vector<char> out(quick_filter_out_size);
            size_t length = 0;
            int got = form.filter(bytes.data(), bytes.data() + bytes.size(), out.data(), length);
            EXPECT_EQ(got >= 0, (n / 64 + 1) * 64 <= n + 2) << form.name << ' ' << n;
            if (got >= 0) {
                EXPECT_EQ(length, n);
            }
        }
}

// Whether c stands just before the ">" that ends a pattern.
bool stands_before_pattern_end(char c) {
    for (std::string_view text : pattern_texts)
        if (text.size() >= 2 && text.back() == '>' && text[text.size() - 2] == c) return true;
    return false;
}

TEST(QuickFilter, ClassificationsAgree) {
    uint64_t state = 0x853c49e6748fea9bull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const char common[] = "<>&=L\r\n\t\x1f\x20\x7f\x80\xff aZpPmM\"rReE\x02\xf0";
    for (int round = 0; round < 2000; ++round) {
        std::vector<char> bytes(64);
        for (char& c : bytes)
            c = next() % 2 ? common[next() % (sizeof common - 1)] : static_cast<char>(next());
        LineClasses scalar, vector;
        classify_word_scalar(bytes.data(), 0, scalar);
        auto agree = [&](const char* name) {
            ASSERT_EQ(scalar.lt[0], vector.lt[0]) << name;
            ASSERT_EQ(scalar.gt[0], vector.gt[0]) << name;
            ASSERT_EQ(scalar.anchor[0], vector.anchor[0]) << name;
            ASSERT_EQ(scalar.control[0], vector.control[0]) << name;
        };
#if defined(__SSE2__)
        classify_word_sse2(bytes.data(), 0, vector);
        agree("sse2");
#endif
#if defined(VELDO_AVX2_FORMS)
        if (avx2_forms_usable()) {
            classify_word_avx2(bytes.data(), 0, vector);
            agree("avx2");
        }
#endif
#if defined(VELDO_AVX512_FORMS)
        if (avx512_forms_usable()) {
            classify_word_avx512(bytes.data(), 0, vector);
            agree("avx512");
            // The marks from the byte before, which the first byte lacks.
            for (size_t j = 0; j < 64; ++j) {
                const char c = bytes[j], before = j > 0 ? bytes[j - 1] : '\0';
                const bool end = c == '>' && j > 0 && stands_before_pattern_end(before);
                const bool anchor = c == '&' || ((c == '=' || c == 'L') && j > 0 &&
                                                 (before == 'f' || before == 'F' || before == ' '));
                ASSERT_EQ(vector.pattern_end[0] >> j & 1, end) << j;
                ASSERT_EQ(vector.pattern_anchor[0] >> j & 1, anchor) << j;
            }
            // After the first word, the first byte's is the last of the word before.
            std::vector<char> two(64, 'x');
            two.insert(two.end(), bytes.begin(), bytes.end());
            const char c = bytes[0];
            two[63] = 'p';
            classify_word_avx512(two.data(), 1, vector);
            ASSERT_EQ(vector.pattern_end[1] & 1, c == '>');
            ASSERT_EQ(vector.pattern_anchor[1] & 1, c == '&');
            two[63] = ' ';
            classify_word_avx512(two.data(), 1, vector);
            ASSERT_EQ(vector.pattern_end[1] & 1, 0u);
            ASSERT_EQ(vector.pattern_anchor[1] & 1, c == '&' || c == '=' || c == 'L');
        }
#endif
        (void)agree;
        // The scalar form against the bytes themselves.
        for (size_t j = 0; j < 64; ++j) {
            unsigned char c = static_cast<unsigned char>(bytes[j]);
            ASSERT_EQ(scalar.lt[0] >> j & 1, c == '<');
            ASSERT_EQ(scalar.gt[0] >> j & 1, c == '>');
            ASSERT_EQ(scalar.anchor[0] >> j & 1, c == '&' || c == '=' || c == 'L');
            ASSERT_EQ(scalar.control[0] >> j & 1, c <= 31);
        }
    }
}

} // namespace
