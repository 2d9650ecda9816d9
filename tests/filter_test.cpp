/*
 * Gives filter_line one line at a time and compares the rewritten text and the rule flag with
 * fixed expectations. Each row of the table becomes its own test, starting from a clear flag, so a
 * row proves both what the text turns into and whether that line alone sets the flag. Two further
 * tests cover what the table cannot show: a flag already set on entry survives, and a line over
 * the length limit comes back with text and flag unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "convert/convert.h"
#include "support/case_name.h"

namespace {

struct FilterCase {
    // A std::string rather than a C string, so that a row can hold a zero byte, as the one built
    // with an explicit length of 5 does.
    std::string line;
    std::string filtered;
    bool rule = false; // the line sets rule_pending
};

// GoogleTest finds this by argument-dependent lookup to print a row, so it has to stay in the
// namespace of FilterCase.
void PrintTo(const FilterCase& c, std::ostream* out) {
    *out << quoted_bytes(c.line) << " gives " << quoted_bytes(c.filtered)
         << (c.rule ? " and a rule" : "");
}

// Results hang on positions and on the order of the steps. With no "<" in the line, a ">" from the
// third character on drops everything through it: in "if a > b then" it is the sixth, leaving " b
// then", while in "a>b" it is the second and stays. An entity takes six characters whether or not
// the last is a semicolon, so "a&quotb" loses its b.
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
    Text line = GetParam().line;
    bool rule_pending = false;
    ASSERT_EQ(filter_line(line, rule_pending), FilterResult::filtered);
    EXPECT_EQ(line, GetParam().filtered) << "line: " << GetParam().line;
    EXPECT_EQ(rule_pending, GetParam().rule) << "line: " << GetParam().line;
}

// GoogleTest wants unique names of letters, digits and underscores, which lines such as "<hr>" or
// the empty one are not, so the index goes in with the line.
INSTANTIATE_TEST_SUITE_P(Cases, Filter, testing::ValuesIn(filter_cases),
                         [](const auto& row) { return case_name(row.index, row.param.line); });

// The table always starts from false, where a wrongly cleared flag would go unnoticed; here the
// line holds no rule, so true must survive the call.
TEST(FilterState, NeverClearsAPendingRule) {
    bool rule_pending = true;
    Text line = "plain";
    ASSERT_EQ(filter_line(line, rule_pending), FilterResult::filtered);
    EXPECT_TRUE(rule_pending);
}

// 901 is the first length refused; the table's last row shows that 900 still passes.
TEST(FilterLongLine, IsReportedUntouched) {
    // Even a title line over the limit is reported: the length comes first.
    for (std::string original : {std::string(901, 'a'), "<title>" + std::string(901, 'a')}) {
        // filter_line edits its argument in place, so the original is kept for the comparison.
        Text line = original;
        bool rule_pending = false;
        EXPECT_EQ(filter_line(line, rule_pending), FilterResult::line_too_long);
        EXPECT_EQ(line, original);
        EXPECT_FALSE(rule_pending);
    }
}

} // namespace
