// The screens of the built program on a real terminal (tmux, 80x25): the
// error screen, the error-condition box and the closing screen, and keys that
// cut their pauses short.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/tmux_session.h"

namespace fs = std::filesystem;

namespace {

std::string program(const std::string& arguments) {
    return std::string("env -u COLORTERM '") + VELDO_BINARY + "' " + arguments;
}

// Row `row` from column `column` on (columns count characters, not the
// bytes of their UTF-8 form), trailing blanks gone.
std::string at(TmuxSession& tmux, int row, int column = 1) {
    std::string text = tmux.rows()[static_cast<size_t>(row - 1)];
    size_t i = 0;
    for (int c = 1; c < column && i < text.size(); ++c)
        do
            ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80);
    return text.substr(i);
}

bool row_shows(TmuxSession& tmux, int row, const std::string& text) {
    return TmuxSession::wait_for([&] { return at(tmux, row) == text; }, 20);
}

class ScreensInTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        if (tmux_missing()) GTEST_SKIP() << "tmux is not installed";
    }
};

TEST_F(ScreensInTerminal, MissingDocumentShowsTheErrorScreenAndKeysShortenItsPauses) {
    TmuxSession tmux;
    auto start = std::chrono::steady_clock::now();
    tmux.start(program("nosuch"));
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(row_shows(tmux, 13, "  An error has occurred! Error number  53"));
    EXPECT_EQ(at(tmux, 15), "  Error on or near line  712");
    EXPECT_EQ(at(tmux, 17),
              "  Error 53, 'File Not Found,' is probably due to mis-typed filename, or");
    EXPECT_EQ(at(tmux, 18),
              "  possibly being called from a different directory or drive.  Check to");
    EXPECT_EQ(at(tmux, 19),
              "  ensure file is located in current directory, and name is typed right.");
    // "error " is yellow, the rest light cyan (SGR 93 and 96).
    std::string coloured = tmux.capture();
    EXPECT_NE(coloured.find("93merror"), std::string::npos) << coloured;
    // The pauses of 3, 1 and 8 seconds each end at a key.
    ASSERT_TRUE(tmux.end_with_keys("x"));
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 6.0); // 12 seconds without the keys
    EXPECT_EQ(tmux.status(), 1);
    EXPECT_EQ(at(tmux, 1), "Error in Veldo Program");
    EXPECT_EQ(tmux.stty_after(), tmux.stty_before());
}

TEST_F(ScreensInTerminal, TwoWordsShowTheErrorBox) {
    TmuxSession tmux;
    tmux.start(program("one two"));
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(row_shows(tmux, 20,
                          "\u2551    Multiple arguments given: must provide HTML document name "
                          "only            \u2551"));
    EXPECT_EQ(
        at(tmux, 17), "\u2553" + [] {
            std::string edge;
            for (int i = 0; i < 78; ++i)
                edge += "\u2500";
            return edge;
        }() + "\u2556");
    EXPECT_EQ(at(tmux, 18, 24), "*+*+*+*+* ERROR CONDITION *+*+*+*+*                     \u2551");
    ASSERT_TRUE(tmux.end_with_keys("x"));
    EXPECT_EQ(tmux.status(), 1);
}

TEST_F(ScreensInTerminal, GoodDocumentEndsOnTheSuccessMessageThenAnEmptyScreen) {
    TmuxSession tmux;
    std::ofstream(tmux.dir() / "page.htm", std::ios::binary) << "<P>Hello\r\n";
    tmux.start(program("page"));
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(
        row_shows(tmux, 16, "         Processing Successfully Completed: Thanks for Using VELDO!"));
    ASSERT_TRUE(tmux.end_with_keys("x"));
    EXPECT_EQ(tmux.status(), 0);
    std::vector<std::string> rows = tmux.rows();
    EXPECT_EQ(rows[0], "X"); // the shell's mark at the cursor, home
    for (size_t r = 1; r < 25; ++r)
        EXPECT_EQ(rows[r], "") << "row " << r + 1;
    std::ifstream result(tmux.dir() / "PAGE.ASC", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(result)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "Hello\r\n");
}

} // namespace
