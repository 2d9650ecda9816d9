// The rules of the text screen, on a screen of cells alone: no console, no
// devices.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "console/screen_rules.h"

namespace {

std::string row_of(const Screen& screen, int row) {
    std::string text;
    for (int c = 1; c <= screen_columns; ++c)
        text += static_cast<char>(screen.at(row, c).glyph);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

struct Cursor {
    int row;
    int column;
};

// Where a text written from a cursor leaves it, and on which row it lands.
struct WriteCase {
    const char* what;
    Cursor from;
    std::string text;
    Cursor to;
    int row; // where the text stands
};

void PrintTo(const WriteCase& c, std::ostream* out) {
    *out << c.what;
}

class ScreenWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(ScreenWrite, MovesTheCursorByTheRules) {
    const WriteCase& c = GetParam();
    Screen screen;
    screen.row = c.from.row;
    screen.column = c.from.column;
    screen_write(screen, c.text);
    EXPECT_EQ(screen.row, c.to.row);
    EXPECT_EQ(screen.column, c.to.column);
    // Its start is on the row it lands on.
    EXPECT_NE(row_of(screen, c.row).find(c.text.substr(0, 6)), std::string::npos)
        << row_of(screen, c.row);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ScreenWrite,
    testing::Values(
        WriteCase{"a short text", {3, 1}, "abc", {3, 4}, 3},
        // After column 80 the line end waits for the next character.
        WriteCase{"eighty characters fill the row", {3, 1}, std::string(80, 'a'), {3, 81}, 3},
        // 81 minus the column: a text longer than that starts on the next row.
        WriteCase{"longer than the rest of the row", {3, 75}, "1234567", {4, 8}, 4},
        WriteCase{"exactly the rest of the row", {3, 75}, "123456", {3, 81}, 3},
        WriteCase{"from column 1 never moves first", {3, 1}, std::string(85, 'b'), {4, 6}, 3}),
    [](const auto& row) {
        std::string name;
        for (char ch : std::string(row.param.what))
            if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
        return name;
    });

// A line end on row 24 scrolls rows 1 to 24 up; row 25 never moves, and the
// new row 24 is blank in the current colours.
TEST(ScreenScroll, MovesRowsOneToTwentyFourAndLeavesRowTwentyFive) {
    Screen screen;
    for (int row = 1; row <= 25; ++row) {
        screen.row = row;
        screen.column = 1;
        screen_write(screen, "row " + std::to_string(row));
    }
    screen.foreground = 14;
    screen.background = 1;
    screen.row = 24;
    screen.column = 10;
    screen_line_end(screen);
    EXPECT_EQ(screen.row, 24);
    EXPECT_EQ(screen.column, 1);
    EXPECT_EQ(row_of(screen, 1), "row 2");
    EXPECT_EQ(row_of(screen, 23), "row 24");
    EXPECT_EQ(row_of(screen, 24), "");
    EXPECT_EQ(screen.at(24, 1).background, 1);
    EXPECT_EQ(row_of(screen, 25), "row 25");
}

TEST(ScreenClear, BlanksEveryCellInTheCurrentColoursAndSendsTheCursorHome) {
    Screen screen;
    screen_write(screen, "text");
    screen.row = 25;
    screen_write(screen, "bottom");
    screen.foreground = 7;
    screen.background = 4;
    screen_clear(screen);
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(row_of(screen, row), "");
        EXPECT_EQ(screen.at(row, 80).background, 4);
    }
    EXPECT_EQ(screen.row, 1);
    EXPECT_EQ(screen.column, 1);
}

} // namespace
