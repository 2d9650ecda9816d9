/*
 * Pins down the exact results of the text and number routines, of the rounding helpers and of the
 * statement counter, edge values included. Calls expected to fail run inside error_of, whose
 * result is compared with an expected code; 5, 6 and 13 occur here. Number reading is
 * table-driven: three groups of rows feed one parameterized test, which checks the code first and
 * the value only when no error is expected. Texts holding a NUL are built with the s suffix, since
 * a plain literal would end there. The last test works on current_statement, state that outlives a
 * single call, so it sets its own starting number.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "support/case_name.h"
#include "support/temp_dir.h"
#include "text/text.h"

using namespace std::string_literals;

namespace {

TEST(TextJoin, StopsAtTheTextLimit) {
    // 16383 + 16384 = 32767 bytes just fits, while 16384 + 16384 = 32768 is one too many.
    std::string half(16383, 'a');
    EXPECT_EQ(text_join(half, half + "b").size(), 32767u);
    EXPECT_EQ(error_of([&] { text_join(half + "b", half + "c"); }), 5);
    EXPECT_EQ(text_join("a\0"s, "b"), "a\0b"s); // any byte, NUL included
    Text grown(32766, 'x');
    text_append(grown, "y");
    EXPECT_EQ(grown.size(), 32767u);
    EXPECT_EQ(error_of([&] { text_append(grown, "z"); }), 5);
    EXPECT_EQ(grown.size(), 32767u); // unchanged by the failure
}

TEST(TextFind, EmptyTextsAndCase) {
    // Positions count from 1, and 0 means not found. An empty pattern is found at 1, except in an
    // empty text, where the answer is 0. Matching is by exact case, so "hr" is not in "<HR>" but
    // "HR" is at 2.
    const struct {
        const char* text;
        const char* pattern;
        int position;
    } cases[] = {
        {"", "<", 0},      {"", "", 0},         {"abc", "", 1},           {"<HR>", "hr", 0},
        {"<HR>", "HR", 2}, {"abcabc", "ca", 3}, {"ab", "abc", 0},         {"aab", "ab", 2},
        {"x<a", "<", 2},   {"abc", "abc", 1},   {"\xe9t\xe9", "\xe9", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_find(c.text, c.pattern), c.position) << c.text << " / " << c.pattern;
    EXPECT_EQ(text_find("a\0b"s, "\0b"s), 2);
}

// A length or start past the end is cut short without an error, but a negative length or a start
// below 1 raises 5. The start is checked even when nothing could be returned, as the empty text
// with start 0 and length 0 shows.
TEST(TextSlices, LeftAndMidAtTheEdges) {
    EXPECT_EQ(text_left("abc", 0), "");
    EXPECT_EQ(text_left("abc", 2), "ab");
    EXPECT_EQ(text_left("abc", 5), "abc");
    EXPECT_EQ(text_left("", 3), "");
    EXPECT_EQ(error_of([] { text_left("abc", -1); }), 5);
    EXPECT_EQ(text_mid("abc", 4, 1), "");
    EXPECT_EQ(text_mid("abc", 99, 1), "");
    EXPECT_EQ(text_mid("abc", 2, 100), "bc");
    EXPECT_EQ(text_mid("abc", 3, 1), "c");
    EXPECT_EQ(text_mid("abc", 1, 0), "");
    EXPECT_EQ(text_mid("", 1, 1), "");
    EXPECT_EQ(error_of([] { text_mid("abc", 0, 1); }), 5);
    EXPECT_EQ(error_of([] { text_mid("abc", 1, -1); }), 5);
    EXPECT_EQ(error_of([] { text_mid("", 0, 0); }), 5);
}

TEST(TextCodes, CodeCharSpacesRepeat) {
    EXPECT_EQ(text_code("A"), 65);
    EXPECT_EQ(text_code("\xff"), 255); // bytes are unsigned
    EXPECT_EQ(error_of([] { text_code(""); }), 5);
    EXPECT_EQ(text_char(34), "\"");
    EXPECT_EQ(text_char(0), "\0"s);
    EXPECT_EQ(text_char(255), "\xff");
    EXPECT_EQ(error_of([] { text_char(256); }), 5);
    EXPECT_EQ(error_of([] { text_char(-1); }), 5);
    EXPECT_EQ(text_spaces(0), "");
    EXPECT_EQ(text_spaces(3), "   ");
    EXPECT_EQ(error_of([] { text_spaces(-1); }), 5);
    EXPECT_EQ(text_repeat(73, '-'), std::string(73, '-'));
    // 0x141 is 321; its low byte is 0x41, or 65, the letter A.
    EXPECT_EQ(text_repeat(2, 0x141), "AA"); // only the low 8 bits
    EXPECT_EQ(text_repeat(0, 'x'), "");
    EXPECT_EQ(error_of([] { text_repeat(-1, 'x'); }), 5);
}

TEST(TextTrim, OnlySpacesGo) {
    EXPECT_EQ(trim_right("ab\t "), "ab\t");
    EXPECT_EQ(trim_right("   "), "");
    EXPECT_EQ(trim_right(" a b  "), " a b");
    EXPECT_EQ(trim_left("  \ta "), "\ta ");
    EXPECT_EQ(trim_left(""), "");
    EXPECT_EQ(view_trim_right("x\0 "s), "x\0"s);
}

// LONG_MIN is the row that catches negating the value before printing its digits: its magnitude
// does not fit in a long.
TEST(IntToText, SignPositionThenDigits) {
    const struct {
        long value;
        const char* text;
    } cases[] = {{1, " 1"},
                 {0, " 0"},
                 {16, " 16"},
                 {-3, "-3"},
                 {32767, " 32767"},
                 {-32768, "-32768"},
                 {LONG_MIN, "-9223372036854775808"}};
    for (const auto& c : cases)
        EXPECT_EQ(int_to_text(c.value), c.text);
}

// Rows giving only text and value keep code 0 and so expect success. With a nonzero code the value
// is never compared, which is why NAN can stand there.
struct NumberCase {
    std::string text;
    double value; // NAN: raises `code`
    int code = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// NumberCase.
void PrintTo(const NumberCase& c, std::ostream* out) {
    *out << quoted_bytes(c.text);
    if (c.code != 0)
        *out << " raises " << c.code;
    else
        *out << " reads as " << c.value;
}

class TextToNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(TextToNumber, ReadsTheNumberAtTheStart) {
    const NumberCase& c = GetParam();
    double value = 0;
    int code = error_of([&] { value = text_to_number(c.text); });
    EXPECT_EQ(code, c.code) << "[" << c.text << "]";
    if (c.code == 0) {
        // The comparison is exact, with no tolerance: "1d-2" must give the very double that the
        // literal 0.01 does.
        EXPECT_EQ(value, c.value) << "[" << c.text << "]";
    }
}

// GoogleTest needs a unique name for each row, so the index goes in along with the text.
std::string number_case_name(const ::testing::TestParamInfo<NumberCase>& row) {
    return case_name(row.index, row.param.text);
}

// In the long row, 254 spaces and "12" make 256 characters; the 2 falls outside the 255 that are
// read, leaving 1. An exponent without digits is dropped, so "1e" is 1. Too small a number becomes
// 0, but too large a one raises 6.
INSTANTIATE_TEST_SUITE_P(
    Decimal, TextToNumber,
    ::testing::Values(
        NumberCase{"3", 3}, NumberCase{" 12abc", 12}, NumberCase{"abc", 0}, NumberCase{"", 0},
        NumberCase{"1.5E2", 150}, NumberCase{"1.5e2", 150}, NumberCase{"1D2", 100},
        NumberCase{"1d-2", 0.01}, NumberCase{"1 2", 12}, // blanks inside are ignored
        NumberCase{"\t\n 1\r\t2 . 5", 12.5}, NumberCase{"- 5", -5}, NumberCase{"+7", 7},
        NumberCase{"-.5", -0.5}, NumberCase{"5.", 5}, NumberCase{"1.2.3", 1.2},
        NumberCase{"+-1", 0}, NumberCase{"1e", 1}, NumberCase{"1.5e+", 1.5}, NumberCase{"E5", 0},
        NumberCase{"1,000", 1}, NumberCase{"1e-400", 0},
        NumberCase{"1.7976931348623157e308", 1.7976931348623157e308},
        NumberCase{std::string(254, ' ') + "12", 1}, // at most 255 characters
        NumberCase{"1e400", NAN, 6}, NumberCase{"-1e400", NAN, 6}, NumberCase{"1.8e308", NAN, 6}),
    number_case_name);

// Up to four hex digits wrap as signed 16-bit: &HFFFF is 65535 - 65536 = -1. A trailing "&" or a
// larger value moves to signed 32-bit, giving 65535 and 65536, and there &HFFFFFFFF is -1 again.
// Beyond 32 bits raises 6. Without a letter the digits are octal, so "&18" stops before the 8.
INSTANTIATE_TEST_SUITE_P(
    Based, TextToNumber,
    ::testing::Values(NumberCase{"&H1F", 31}, NumberCase{"&h1f", 31}, NumberCase{"  &H1F", 31},
                      NumberCase{"&HFFFF", -1}, NumberCase{"&H8000", -32768},
                      NumberCase{"&HFFFF&", 65535}, NumberCase{"&H10000", 65536},
                      NumberCase{"&HFFFFFFFF", -1}, NumberCase{"&O17", 15}, NumberCase{"&17", 15},
                      NumberCase{"&18", 1}, NumberCase{"&", 0},
                      NumberCase{"&H 1F", 0}, // no blanks after the "&"
                      NumberCase{"&H100000000", NAN, 6}),
    number_case_name);

// With "%" the number must be written without point or exponent, so "7.%" and "1E2%" raise 13
// although 7 and 100 would fit. Being out of range for the mark also raises 13, not 6.
INSTANTIATE_TEST_SUITE_P(TypeMarks, TextToNumber,
                         ::testing::Values(NumberCase{"7%", 7}, NumberCase{"7 %", 7},
                                           NumberCase{"-32768%", -32768}, NumberCase{"5#", 5},
                                           NumberCase{"5!", 5}, NumberCase{"70000&", 70000},
                                           NumberCase{"&H1F %", 31}, NumberCase{"7.5%", NAN, 13},
                                           NumberCase{"%", NAN, 13}, NumberCase{"32768%", NAN, 13},
                                           NumberCase{"1E2%", NAN, 13}, NumberCase{"7.%", NAN, 13},
                                           NumberCase{"3000000000&", NAN, 13},
                                           NumberCase{"-&H10", NAN, 13}),
                         number_case_name);

// Rounding comes before the range check, so the limits are uneven: -32768.5 goes to the even
// -32768 and passes, while 32767.5 goes to 32768 and raises 6.
TEST(RoundToInt, HalvesGoToEven) {
    const struct {
        double value;
        int result;
    } cases[] = {{0.5, 0},  {1.5, 2},  {2.5, 2},         {3.5, 4},           {-2.5, -2},
                 {-0.5, 0}, {0.49, 0}, {32767.4, 32767}, {-32768.5, -32768}, {-1.6, -2}};
    for (const auto& c : cases)
        EXPECT_EQ(round_to_int(c.value), c.result) << c.value;
    for (double bad : {32767.5, -32768.6, 40000.0, 1e300, static_cast<double>(INFINITY),
                       static_cast<double>(NAN)})
        EXPECT_EQ(error_of([&] { round_to_int(bad); }), 6) << bad;
}

TEST(NearestWhole, AgreesWithTheMathsLibrary) {
    // From 2^52 up a double has no fraction bits; just below it the spacing is 0.5, so big - 0.5
    // is the last tie. 0.49999999999999994 must give 0, yet adding 0.5 and taking the floor would
    // give 1. Zero signs are not checked, as -0.0 equals 0.0.
    const double big = 0x1p52;
    for (double value : {0.0, -0.0, 0.5, -0.5, 1.5, 2.5, -2.5, 0.49999999999999994, 1e-300,
                         big - 0.5, big - 1.5, -(big - 0.5), big, big + 1, 0x1p53 + 2, 1e300,
                         -1e300, static_cast<double>(INFINITY), -static_cast<double>(INFINITY)})
        EXPECT_EQ(nearest_whole(value), std::nearbyint(value)) << value;
    // NaN never equals itself, so it cannot join the loop above.
    EXPECT_TRUE(std::isnan(nearest_whole(static_cast<double>(NAN))));
}

} // namespace

TEST(StatementScope, GivesTheCallerItsNumberBackOnlyOnReturn) {
    statement(10);
    {
        StatementScope scope(400);
        EXPECT_EQ(current_statement, 400);
        // Moves on inside the scope, so the closing brace has to bring back 10 from 410, not
        // merely from the 400 it was opened with.
        statement(410);
    }
    EXPECT_EQ(current_statement, 10);
    // A failure unwinding through leaves the failing step's number.
    try {
        StatementScope scope(700);
        statement(712);
        raise_error(53);
    } catch (const RunError& error) {
        EXPECT_EQ(error.statement, 712);
        EXPECT_EQ(current_statement, 712);
        // A routine run while the failure is handled still gives it back.
        { StatementScope inner(10); }
        // The exception counts as caught once the handler is entered, so inner ends normally and
        // must put back 712 rather than leave its own 10.
        EXPECT_EQ(current_statement, 712);
    }
}
