// A terminal smaller than 80x24: the display shows a notice asking for a
// larger window instead of the cut-off screen, and the whole screen again
// once the terminal has grown; the run goes on underneath. First the display
// in-process, writing into a file, then the built program under tmux.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/terminal_display.h"
#include "support/fake_devices.h"
#include "support/terminal_model.h"
#include "support/tmux_session.h"

namespace fs = std::filesystem;

namespace {

// The rows of the model as text, trailing blanks gone.
std::vector<std::string> text_rows(const TerminalModel& model) {
    std::vector<std::string> rows;
    for (int r = 0; r < model.rows(); ++r) {
        std::string row;
        for (int c = 0; c < model.columns(); ++c)
            row += model.at(r, c).glyph;
        row.erase(row.find_last_not_of(' ') + 1);
        rows.push_back(row);
    }
    return rows;
}

// `lines`, then empty rows up to `rows`.
std::vector<std::string> padded(std::vector<std::string> lines, int rows) {
    lines.resize(static_cast<size_t>(rows));
    return lines;
}

// A screen with something in every cell, the cursor in the middle.
Screen busy_screen() {
    Screen s;
    for (int r = 1; r <= screen_rows; ++r)
        for (int c = 1; c <= screen_columns; ++c)
            s.at(r, c) = Cell{static_cast<uint8_t>('A' + (r + c) % 26),
                              static_cast<uint8_t>((r * c) % 32), static_cast<uint8_t>(c % 8)};
    s.row = 12;
    s.column = 40;
    return s;
}

// A display writing into a file, and what it sent since the last look.
class SmallTerminalDisplay : public ::testing::Test {
  protected:
    void SetUp() override {
        file_ = std::tmpfile();
        ASSERT_NE(file_, nullptr);
    }
    void TearDown() override { std::fclose(file_); }
    std::string sent() {
        std::string bytes;
        char buffer[4096];
        ssize_t n;
        while ((n = pread(fileno(file_), buffer, sizeof buffer, read_)) > 0) {
            bytes.append(buffer, static_cast<size_t>(n));
            read_ += n;
        }
        return bytes;
    }
    int fd() { return fileno(file_); }

    VirtualClock clock;
    Screen s = busy_screen();

  private:
    std::FILE* file_ = nullptr;
    off_t read_ = 0;
};

struct NoticeCase {
    int rows, columns;
    std::vector<std::string> lines;
};

TEST_F(SmallTerminalDisplay, ShowsTheNoticeWrappedToTheTerminal) {
    // Rows, columns and the lines shown; some fill the width exactly.
    const NoticeCase cases[] = {
        {20,
         60,
         {"Veldo needs a terminal of at least 80x24; this one is 60x20.",
          "Please enlarge the window."}},
        {10,
         40,
         {"Veldo needs a terminal of at least", "80x24; this one is 40x10. Please enlarge",
          "the window."}},
        {24,
         79,
         {"Veldo needs a terminal of at least 80x24; this one is 79x24. Please enlarge the",
          "window."}},
        {23,
         80,
         {"Veldo needs a terminal of at least 80x24; this one is 80x23. Please enlarge the",
          "window."}},
        {3, 12, {"Veldo needs", "a terminal", "of at least"}}, // the rest has no room
        {4, 5, {"Veldo", "needs", "a", "termi"}},              // a word longer than a line
    };
    for (const NoticeCase& c : cases) {
        std::string size = std::to_string(c.columns) + "x" + std::to_string(c.rows);
        TerminalDisplay display(fd(), clock, false);
        display.resize(c.rows, c.columns);
        display.show(s);
        TerminalModel model(c.rows, c.columns);
        model.feed(sent());
        EXPECT_EQ(text_rows(model), padded(c.lines, c.rows)) << size;
        EXPECT_EQ(model.scrolls + model.text_wrapped + model.bad_sequences, 0) << size;
        EXPECT_TRUE(model.at(0, 0).foreground == TermColour{}) << size; // the terminal's colours
    }
}

TEST_F(SmallTerminalDisplay, DrawingGoesOnUnderneathAndGrowingShowsTheWholeScreen) {
    TerminalDisplay display(fd(), clock, true);
    TerminalModel model; // 80x25: the display writes only into its top-left 60x20
    display.resize(20, 60);
    display.show(s);
    model.feed(sent());
    EXPECT_EQ(text_rows(model)[1], "Please enlarge the window.");

    s.at(1, 1).glyph = '#'; // drawing while the notice is on view: nothing is sent
    s.row = 25;
    s.column = 81;
    display.show(s);
    clock.time += 1;
    EXPECT_TRUE(display.show_at_own_pace(s));
    EXPECT_EQ(sent(), "");

    display.resize(24, 80); // enough: row 25 holds nothing the user needs
    display.show(s);
    TerminalModel fits(24, 80);
    fits.feed(sent());
    EXPECT_EQ(compare_with_screen(fits, s, true), "");
    EXPECT_EQ(fits.cursor_row, 23);

    display.resize(10, 40);
    display.show(s);
    display.resize(25, 80);
    display.show(s);
    model.feed(sent());
    EXPECT_EQ(compare_with_screen(model, s, true), "");
    EXPECT_EQ(model.cursor_row, 24);
    EXPECT_EQ(model.cursor_column, 79);
    EXPECT_EQ(model.scrolls + model.text_wrapped + model.bad_sequences, 0);
}

TEST_F(SmallTerminalDisplay, TheLastScreenReplacesTheNoticeAsFarAsItFits) {
    TerminalDisplay display(fd(), clock, false);
    display.resize(10, 40);
    display.show(s);
    EXPECT_NE(sent().find("Please enlarge"), std::string::npos);
    display.finish();
    display.show(s);
    TerminalModel last(10, 40);
    last.feed(sent());
    EXPECT_EQ(compare_with_screen(last, s, false), "");
    EXPECT_EQ(last.scrolls + last.text_wrapped, 0);
}

// The built program under tmux.
class SmallTerminalInTmux : public ::testing::Test {
  protected:
    void SetUp() override {
        if (tmux_missing()) GTEST_SKIP() << "tmux is not installed";
    }
};

std::string program(const std::string& arguments) {
    return std::string("env -u COLORTERM '") + VELDO_BINARY + "' " + arguments;
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool shows_rows(TmuxSession& tmux, const std::vector<std::string>& rows) {
    return TmuxSession::wait_for([&] { return tmux.rows() == rows; }, 20);
}

void write_documents(const fs::path& directory) {
    std::ofstream(directory / "first.htm", std::ios::binary) << "<P>First page\r\n";
    std::ofstream(directory / "second.htm", std::ios::binary) << "<P>Second page\r\n";
}

TEST_F(SmallTerminalInTmux, TheMenuWaitsBehindTheNoticeUntilTheWindowIsLargeEnough) {
    // The same menu on a terminal of 80x25 from the start: what the small
    // one must show, exactly, once it has grown.
    TmuxSession large;
    write_documents(large.dir());
    large.start(program(""));
    ASSERT_TRUE(large.started());
    ASSERT_TRUE(large.shows("ENTER alone quits"));

    TmuxSession small(20, 60);
    write_documents(small.dir());
    small.start(program(""));
    ASSERT_TRUE(small.started());
    EXPECT_TRUE(shows_rows(small, padded({"Veldo needs a terminal of at least 80x24; this one is "
                                          "60x20.",
                                          "Please enlarge the window."},
                                         25)))
        << small.capture();
    EXPECT_EQ(small.capture().find("FIRST.HTM"), std::string::npos);

    small.resize(25, 80);
    EXPECT_TRUE(TmuxSession::wait_for([&] { return small.capture() == large.capture(); }, 20))
        << small.capture();
    EXPECT_EQ(small.cursor(), large.cursor());
    large.type(""); // quits
    ASSERT_TRUE(large.end_with_keys("x"));
    EXPECT_EQ(large.status(), 2);

    small.type("1");
    EXPECT_EQ(small.status(), 0);
    EXPECT_EQ(file_text(small.dir() / "FIRST.ASC"), "First page\r\n");
    EXPECT_FALSE(fs::exists(small.dir() / "SECOND.ASC"));
    EXPECT_EQ(small.stty_after(), small.stty_before());
}

TEST_F(SmallTerminalInTmux, AConversionByNameEndsAsInALargeTerminal) {
    TmuxSession tmux(10, 40);
    std::ofstream(tmux.dir() / "page.htm", std::ios::binary)
        << "<P>Hello &quot;small&quot; world\r\n";
    tmux.start(program("page"));
    ASSERT_TRUE(tmux.started());
    EXPECT_TRUE(shows_rows(tmux, padded({"Veldo needs a terminal of at least",
                                         "80x24; this one is 40x10. Please enlarge", "the window."},
                                        25)))
        << tmux.capture();
    ASSERT_TRUE(tmux.end_with_keys("x"));
    EXPECT_EQ(tmux.status(), 0);
    EXPECT_EQ(file_text(tmux.dir() / "PAGE.ASC"), "Hello \"small\" world\r\n");
    EXPECT_EQ(tmux.stty_after(), tmux.stty_before());
    // The last screen, empty with the cursor home, replaces the notice: the
    // shell's mark comes out at the top left.
    EXPECT_EQ(tmux.rows(), padded({"X"}, 25));
}

} // namespace
