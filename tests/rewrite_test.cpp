#include <gtest/gtest.h>

#include "convert/convert.h"
#include "support/case_name.h"

namespace {

struct RewriteCase {
    const char* before;
    const char* after;
};

void PrintTo(const RewriteCase& c, std::ostream* out) {
    *out << quoted_bytes(c.before) << " gives " << quoted_bytes(c.after);
}

// One call of the rewriting: a paragraph tag, an emphasis pair, up to two
// quote entities and a link, each on the first occurrence.
const RewriteCase rewrite_cases[] = {
    {"<p>Hello", "Hello"},
    {"a<p>b<p>c", "ab<p>c"},
    {"<P>x<p>y", "<P>xy"}, // lower case is looked for first
    {"<p>", ""},
    {"<em>hi</em>", "_hi_"},
    {"<EM>a</EM><EM>b</EM>", "_a_<EM>b</EM>"},
    {"<em>x</EM>", "_x_"},
    {"<em></em>", "__"},
    {"</em>a<em>b", "</em>a_b"}, // a closing tag at position 1 stays
    {"a</EM>b<EM>c", "a_b_c"},   // closing tag before the opening one
    {"no open</em>", "no open</em>"},
    {"<EM>a</em>", "_a_"},
    {"He said &quot;hi&quot;", "He said \"hi\""},
    {"&quot;hi&quot;", "&quot;hi&quot;"}, // first entity at position 1: nothing
    {"a &quot;1&quot; &quot;2&quot;", "a \"1\" &quot;2&quot;"},
    {"x&quotY", "x\""},
    {"say &quot", "say \""},
    {"say &quot;", "say \""},
    {"&QUOT;x&QUOT;", "&QUOT;x&QUOT;"},
    {"<p>&quot;x&quot;", "&quot;x&quot;"},
    {"x <p>&quot;y&quot;", "x \"y\""},
    {"<a href=\"a.htm\">Link</a> more", "Link</a> more"},
    {"Go <a href=a.htm>here</a>", ""},
    {"<a href=\"x\">", ""},
    {"abcd\">e href=", ""},
    {"abcde\">f href=", "f href="},
    {"<a name=\"n\">A</a> <a href=\"h.htm\">B</a>", "A</a> <a href=\"h.htm\">B</a>"},
    {"<A HREF=\"x\">y</A>", "<A HREF=\"x\">y</A>"},
    {"<p><em>a</em> &quot;b&quot; <a href=\"c\">d</a>", "d</a>"},
    {"", ""},
    {"plain text", "plain text"},
};

class Rewrite : public testing::TestWithParam<RewriteCase> {};

TEST_P(Rewrite, OneCall) {
    Text line = GetParam().before;
    rewrite_inline_markup(line);
    EXPECT_EQ(line, GetParam().after) << "line: " << GetParam().before;
}

INSTANTIATE_TEST_SUITE_P(Cases, Rewrite, testing::ValuesIn(rewrite_cases),
                         [](const auto& row) { return case_name(row.index, row.param.before); });

} // namespace
