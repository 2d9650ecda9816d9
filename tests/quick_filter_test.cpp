// The quick line filter against the whole one, on generated lines set in a
// buffer between bytes of markup (which it must never read as part of the
// line), and its two classifications against each other.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "convert/quick_filter.h"
#include "support/markup_lines.h"

namespace {

// Puts `line` after `before` and ahead of `after` in one buffer and runs the
// quick filter on it, with the buffer's end as the end of what it may read.
struct Placed {
    std::vector<char> bytes;
    const char* line = nullptr;
};
Placed place(const std::string& before, const std::string& line, const std::string& after) {
    Placed placed;
    std::string all = before + line + after;
    placed.bytes.assign(all.begin(), all.end());
    placed.line = placed.bytes.data() + before.size();
    return placed;
}

int quick(const Placed& placed, size_t n, std::string& result) {
    std::vector<char> out(n + quick_filter_out_slack, '\x7f');
    int length =
        quick_filter_line(placed.line, n, placed.bytes.data() + placed.bytes.size(), out.data());
    if (length != quick_filter_declined) result.assign(out.data(), static_cast<size_t>(length));
    return length;
}

TEST(QuickFilter, GivesTheWholeFiltersLineOrDeclines) {
    for (bool rare : {true, false}) {
        LineMaker maker(rare ? 0x9e3779b97f4a7c15ull : 0x2545f4914f6cdd1dull, rare);
        LineMaker around(0x5851f42d4c957f2dull);
        int mismatches = 0, taken = 0;
        const int lines = 100000;
        for (int i = 0; i < lines && mismatches < 5; ++i) {
            std::string line = maker.line();
            // What stands around the line looks like markup too, so that a
            // read past either end would show in the result.
            Placed placed = place(around.line().substr(0, 9), line, around.line() + "<p>\">&quot");
            Text expected = line;
            bool rule_pending = false;
            if (filter_line(expected, rule_pending) != FilterResult::filtered) continue;
            std::string result;
            if (quick(placed, line.size(), result) == quick_filter_declined) continue;
            ++taken;
            if (result != expected || rule_pending) {
                ++mismatches;
                ADD_FAILURE() << "line: [" << line << "]\nquick: [" << result << "]\nwhole: ["
                              << expected << "]";
            }
        }
        // Most lines without a rule, a title or a revision note are taken.
        EXPECT_GT(taken, rare ? lines / 5 : lines / 2) << "rare markup: " << rare;
    }
}

TEST(QuickFilter, DeclinesWhatOnlyTheWholeFilterTakes) {
    const std::string ordinary = "a <EM>b</EM> &quot;c&quot; <A HREF=\"d.htm\">e</A> <P>";
    struct Case {
        std::string line;
        bool taken;
    };
    const Case cases[] = {
        {ordinary, true},
        {"a rule <HR> here", false},
        {"<hr>", false},
        {"<TITLE>A page</TITLE>", false},
        {"x title> y", false},
        {"JavaScript Last Revised 1997", false},
        // Removing the paragraph tag joins "<E" and "M>".
        {"<E<p>M> a", false},
        // The quote entity's replacement joins a quotation mark and ">".
        {"a &quot;> b", false},
        {std::string(900, 'a'), true},
        {std::string(901, 'a'), false},
    };
    for (const Case& c : cases) {
        Placed placed = place("", c.line, std::string(16, ' '));
        std::string result;
        EXPECT_EQ(quick(placed, c.line.size(), result) != quick_filter_declined, c.taken) << c.line;
    }
}

TEST(QuickFilter, ReadsNoFurtherThanItIsAllowed) {
    // A line whose last group of 16 bytes passes the end of what may be read
    // is declined; one that ends on a group's end is taken.
    for (size_t n : {size_t{15}, size_t{16}, size_t{17}, size_t{64}, size_t{100}}) {
        std::string line(n, 'w');
        std::vector<char> bytes(line.begin(), line.end());
        std::vector<char> out(n + quick_filter_out_slack);
        int length = quick_filter_line(bytes.data(), n, bytes.data() + n, out.data());
        EXPECT_EQ(length != quick_filter_declined, n % 16 == 0) << n;
    }
}

TEST(QuickFilter, ClassificationsAgree) {
    uint64_t state = 0x853c49e6748fea9bull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const char common[] = "<>&=L\r\n\t\x1f\x20\x7f\x80\xff aZ";
    for (int round = 0; round < 2000; ++round) {
        size_t n = next() % 901;
        std::vector<char> bytes(n + 16);
        for (char& c : bytes)
            c = next() % 2 ? common[next() % (sizeof common - 1)] : static_cast<char>(next());
        LineClasses scalar, vector;
        classify_line_scalar(bytes.data(), n, scalar);
#if defined(__SSE2__)
        classify_line_sse2(bytes.data(), n, vector);
        for (size_t w = 0; w < (n + 63) / 64; ++w) {
            ASSERT_EQ(scalar.lt[w], vector.lt[w]) << n << " " << w;
            ASSERT_EQ(scalar.gt[w], vector.gt[w]) << n << " " << w;
            ASSERT_EQ(scalar.anchor[w], vector.anchor[w]) << n << " " << w;
            ASSERT_EQ(scalar.control[w], vector.control[w]) << n << " " << w;
        }
#else
        (void)vector;
#endif
        // The scalar form against the bytes themselves.
        for (size_t j = 0; j < n; ++j) {
            unsigned char c = static_cast<unsigned char>(bytes[j]);
            auto bit = [&](const uint64_t* words) { return words[j / 64] >> (j % 64) & 1; };
            ASSERT_EQ(bit(scalar.lt), c == '<');
            ASSERT_EQ(bit(scalar.gt), c == '>');
            ASSERT_EQ(bit(scalar.anchor), c == '&' || c == '=' || c == 'L');
            ASSERT_EQ(bit(scalar.control), c <= 31);
        }
    }
}

} // namespace
