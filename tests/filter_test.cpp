#include <gtest/gtest.h>

#include <random>
#include <string>

#include "console/panels.h"
#include "convert/convert.h"
#include "convert/patterns.h"
#include "state/endings.h"
#include "state/run_state.h"
#include "support/fake_devices.h"

namespace {

struct FilterCase {
    std::string line;
    std::string filtered;
    bool rule = false; // the line sets rule_pending
};

const FilterCase filter_cases[] = {
    // Title and revision lines become the marker.
    {"<TITLE>Home page</TITLE>", "X"},
    {"<head><title>Notes</title></head>", "X"},
    {"<Title>Home</Title>", "Home"},
    {"Script Last Revised: 5/2/97", "X"},
    {"<b>X</b>", "X"},
    // Horizontal rules.
    {"<hr>", "", true},
    {"   <HR>   ", "", true},
    {"<hr>Next section", "Next section", true},
    {"Contents<hr>", "Contents", true},
    {"Title: <hr>", "Title: ", true},
    {"Text <HR> more", "Text  more", true},
    {"<HR>text<hr>", "text", true},
    {"<HR><hr>", "", true},
    {"<HR>abc<hr>def", "abcdef", true},
    {"<hr><p>Text", "Text", true},
    {"  a <hr>  ", "a ", true},      // the rule step trims both ends
    {"<e<hr>m>x</em>", "_x_", true}, // removing the rule forms an emphasis tag
    {"<hr size=2>", ""},
    {"<Hr>", ""},
    // Inline markup through the rewriting.
    {"<EM>a</EM> and <EM>b</EM>", "_a_ and b"},
    {"<em>a</em> <em>b</em> &QUOT;", "_a_ _b_ &QUOT;"},
    {"</EM>x<EM>y", "x_y"},
    // The emphasis call rewrites two entities, the quote trigger the rest.
    {"<em>a</em> &quot;1&quot; &quot;2&quot;", "_a_ \"1\" \"2\""},
    {"He said &quot;hi&quot;.", "He said \"hi\"."},
    {"&quot;Quoted&quot; first", "&quot;Quoted&quot; first"},
    {"a &quot;b&quot; c &quot;d&quot;", "a \"b\" c &quot;d&quot;"},
    {"<p>&quot;Yes,&quot; she said.", "&quot;Yes,&quot; she said."},
    {"a&quotb", "a\""},
    {"<a href=\"page2.htm\">Next page</a>", "Next page"},
    {"See <a href=\"x.htm\">this</a> page", "this page"},
    {"<a href=x.htm>bare</a>", ""},
    {"<a name=\"top\">Top</a> <a href=\"#x\">X</a>", "Top X"},
    {"<em>a</em> <A HREF=\"x\">b</A> <em>c</em>", "_a_ b _c_"},
    {"text<p>more<P>end", "textmoreend"},
    {"<p>He said &quot;go&quot; to <em>them</em>.", "He said \"go\" to _them_."},
    // Remnants of tags that span lines.
    {"alt=\"logo\" width=40>Welcome", "Welcome"},
    {"border=0>", ""},
    {"a>b", "a>b"},
    {">b", ">b"},
    {">", ""},
    {"if a > b then", " b then"},
    {"x < y", "x "},
    {"end of comment -->", ""},
    {"inner comment text", "inner comment text"},
    // Body lines and other tags.
    {"<BODY BGCOLOR=\"#FFFFFF\">Hello", ""},
    {"<body>Hello", "Hello"},
    {"a<<b>c", "ac"},
    {"a&nbsp;b&amp;c", "a&nbsp;b&amp;c"},
    // Control characters go, everything from 32 up stays.
    {"a\tb", "ab"},
    {"\x1b[1mBold", "[1mBold"},
    {std::string("a\0b\r\x1f", 5), "ab"},
    {"\x7f\x80\xff", "\x7f\x80\xff"},
    {"\t<p>", ""},
    {"   ", "   "},
    {"", ""},
    {std::string(900, 'a'), std::string(900, 'a')},
};

class Filter : public testing::TestWithParam<FilterCase> {};

TEST_P(Filter, Line) {
    reset_run_state();
    run.line_text = GetParam().line;
    filter_line();
    EXPECT_EQ(run.line_text, GetParam().filtered) << "line: " << GetParam().line;
    EXPECT_EQ(run.rule_pending, GetParam().rule) << "line: " << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(Cases, Filter, testing::ValuesIn(filter_cases));

TEST(FilterState, NeverClearsAPendingRule) {
    reset_run_state();
    run.rule_pending = true;
    run.line_text = "plain";
    filter_line();
    EXPECT_TRUE(run.rule_pending);
}

TEST(FilterLongLine, EndsTheRunWithTheErrorNoted) {
    // Even a title line over the limit ends the run: the length comes first.
    for (std::string line : {std::string(901, 'a'), "<title>" + std::string(901, 'a')}) {
        VirtualConsole console(true);
        reset_run_state();
        run.line_text = line;
        try {
            filter_line();
            ADD_FAILURE() << "the run went on";
        } catch (const ProgramEnd& end) {
            EXPECT_EQ(end.status, exit_failed);
        }
        EXPECT_EQ(run.outcome, outcome_error_noted);
    }
}

TEST(PatternSearch, FindsWhatTextFindFinds) {
    // Lines over a few bytes, dense in partial matches and overlaps.
    const Pattern patterns[] = {{"<hr>", 0}, {"title>", 5}, {"href=", 4}, {"</em>", 1},
                                {"\">", 1},  {"aha", 0},    {"aha", 2}};
    std::mt19937 random(7);
    const char alphabet[] = "<>ahr/=\"eitlmf";
    for (int round = 0; round < 20000; ++round) {
        std::string line(random() % 12, ' ');
        for (char& c : line)
            c = alphabet[random() % (sizeof alphabet - 1)];
        for (const Pattern& pattern : patterns)
            ASSERT_EQ(find_pattern(line, pattern), text_find(line, pattern.text))
                << "'" << pattern.text << "' in '" << line << "'";
    }
}

} // namespace
