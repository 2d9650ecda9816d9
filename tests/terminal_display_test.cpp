#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <thread>
#include <unistd.h>

#include "console/terminal_display.h"
#include "support/fake_devices.h"
#include "support/terminal_model.h"

namespace {

// A display writing into a file, and what it sent since the last look.
class DisplayOnFile : public ::testing::Test {
  protected:
    void SetUp() override {
        file_ = std::tmpfile();
        ASSERT_NE(file_, nullptr);
    }
    void TearDown() override { std::fclose(file_); }
    int fd() { return fileno(file_); }
    std::string sent() {
        std::string bytes;
        char buffer[4096];
        ssize_t n;
        while ((n = pread(fd(), buffer, sizeof buffer, read_)) > 0) {
            bytes.append(buffer, static_cast<size_t>(n));
            read_ += n;
        }
        return bytes;
    }

    VirtualClock clock;
    Screen s;

  private:
    std::FILE* file_ = nullptr;
    off_t read_ = 0;
};

// Every glyph and every pair of colours somewhere on the screen.
void fill_with_everything(Screen& s) {
    for (int i = 0; i < screen_rows * screen_columns; ++i) {
        Cell& cell = s.cells[i / screen_columns][i % screen_columns];
        cell.glyph = static_cast<uint8_t>(i % 256);
        cell.foreground = static_cast<uint8_t>((i / 7) % 32);
        cell.background = static_cast<uint8_t>(i % 8);
    }
    s.row = 25;
    s.column = 81; // after the last column: the cursor shows on column 80
}

void expect_cursor(const TerminalModel& model, int row, int column) {
    EXPECT_EQ(model.cursor_row, row - 1);
    EXPECT_EQ(model.cursor_column, column - 1);
}

TEST_F(DisplayOnFile, ShowsEveryGlyphAndColourWithoutScrollingOrWrapping) {
    for (bool truecolor : {false, true}) {
        TerminalDisplay display(fd(), clock, truecolor);
        TerminalModel model;
        fill_with_everything(s);
        display.show(s);
        model.feed(sent());
        EXPECT_EQ(compare_with_screen(model, s, truecolor), "") << truecolor;
        // The terminal's line wrap is left on in the model: the display must
        // not depend on it being off to keep the last cell from scrolling.
        EXPECT_EQ(model.scrolls, 0);
        EXPECT_EQ(model.text_wrapped, 0);
        EXPECT_EQ(model.bad_sequences, 0);
        EXPECT_TRUE(model.cursor_visible);
        expect_cursor(model, 25, 80);
    }
}

TEST_F(DisplayOnFile, SendsOnlyWhatChanged) {
    TerminalDisplay display(fd(), clock, false);
    TerminalModel model;
    display.show(s);
    model.feed(sent());
    display.show(s);
    EXPECT_EQ(sent(), ""); // nothing changed, nothing sent

    s.at(12, 40) = Cell{'x', 14, 1};
    display.show(s);
    std::string frame = sent();
    EXPECT_LT(frame.size(), 40u) << frame;
    model.feed(frame);
    EXPECT_EQ(compare_with_screen(model, s, false), "");

    s.row = 3;
    s.column = 7;
    display.show(s);
    EXPECT_EQ(sent(), "\x1b[3;7H"); // only the cursor moved

    // Random drawing, frame after frame: the terminal always shows the screen.
    std::mt19937 random(7);
    for (int frame_number = 0; frame_number < 300; ++frame_number) {
        int changes = static_cast<int>(random() % 40);
        for (int i = 0; i < changes; ++i) {
            Cell& cell = s.cells[random() % screen_rows][random() % screen_columns];
            cell = Cell{static_cast<uint8_t>(random()), static_cast<uint8_t>(random() % 32),
                        static_cast<uint8_t>(random() % 8)};
        }
        s.row = 1 + static_cast<int>(random() % 25);
        s.column = 1 + static_cast<int>(random() % 81);
        display.show(s);
        model.feed(sent());
        ASSERT_EQ(compare_with_screen(model, s, false), "") << "frame " << frame_number;
        expect_cursor(model, s.row, std::min(s.column, 80));
    }
    EXPECT_EQ(model.scrolls + model.text_wrapped + model.bad_sequences, 0);
}

TEST_F(DisplayOnFile, ASmallerTerminalShowsWhatFits) {
    TerminalDisplay display(fd(), clock, false);
    display.resize(10, 40);
    display.finish(); // the run's last screen: what fits, not the notice
    TerminalModel model(10, 40);
    fill_with_everything(s);
    display.show(s);
    model.feed(sent());
    EXPECT_EQ(compare_with_screen(model, s, false), "");
    EXPECT_EQ(model.scrolls + model.text_wrapped, 0);
    expect_cursor(model, 10, 40);
    s.at(20, 70).glyph = '!'; // off the terminal: nothing to send but the cursor
    s.at(3, 3).glyph = '?';
    display.show(s);
    model.feed(sent());
    EXPECT_EQ(compare_with_screen(model, s, false), "");
}

TEST_F(DisplayOnFile, ALargerTerminalShowsTheScreenTopLeftAndAResizeRedrawsIt) {
    TerminalDisplay display(fd(), clock, false);
    display.resize(30, 100);
    TerminalModel model(30, 100);
    model.feed("\x1b[28;90Hold text\x1b[1;1Hmore");
    s.at(1, 1).glyph = 'A';
    display.show(s);
    model.feed(sent());
    EXPECT_EQ(compare_with_screen(model, s, false), "");
    EXPECT_EQ(model.at(27, 89).glyph, " "); // the rest of the terminal is cleared
    EXPECT_FALSE(model.at(27, 89).written);

    TerminalModel resized(30, 100); // a terminal whose contents are lost
    display.resize(30, 100);
    display.show(s);
    resized.feed(sent());
    EXPECT_EQ(compare_with_screen(resized, s, false), "");
}

TEST_F(DisplayOnFile, FastDrawingIsShownAtMostThirtyTimesASecond) {
    TerminalDisplay display(fd(), clock, false);
    EXPECT_TRUE(display.show_at_own_pace(s)); // the first drawing shows at once
    EXPECT_NE(sent(), "");
    s.at(1, 1).glyph = '.';
    clock.time += 0.01;
    EXPECT_FALSE(display.show_at_own_pace(s));
    EXPECT_EQ(sent(), "");
    clock.time += TerminalDisplay::frame_interval;
    EXPECT_TRUE(display.show_at_own_pace(s));
    EXPECT_NE(sent(), "");
    s.at(1, 2).glyph = '.';
    display.show(s); // a moment the user reads the screen: always sent
    EXPECT_NE(sent(), "");
}

TEST_F(DisplayOnFile, BeepsWithTheBell) {
    TerminalDisplay display(fd(), clock, false);
    display.beep();
    EXPECT_EQ(sent(), "\a");
}

TEST(TerminalDisplay, ShortWritesToASlowTerminalAreCompleted) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fcntl(fds[0], F_SETPIPE_SZ, 4096);
    fcntl(fds[1], F_SETFL, O_NONBLOCK); // a full pipe answers EAGAIN, then a short write
    std::string received;
    std::thread reader([&] {
        char buffer[512];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
            received.append(buffer, static_cast<size_t>(n));
    });
    VirtualClock clock;
    Screen s;
    fill_with_everything(s);
    {
        TerminalDisplay display(fds[1], clock, true);
        display.show(s);
        EXPECT_TRUE(display.alive());
    }
    close(fds[1]);
    reader.join();
    close(fds[0]);
    EXPECT_GT(received.size(), 4096u);
    TerminalModel model;
    model.feed(received);
    EXPECT_EQ(compare_with_screen(model, s, true), "");
}

TEST(TerminalDisplay, AClosedTerminalDoesNotEndTheProgram) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    auto previous = std::signal(SIGPIPE, SIG_IGN); // as the program has it
    VirtualClock clock;
    Screen s;
    TerminalDisplay display(fds[1], clock, false);
    display.show(s);
    EXPECT_FALSE(display.alive());
    s.at(1, 1).glyph = 'x';
    display.show(s);
    display.beep();
    std::signal(SIGPIPE, previous);
    close(fds[1]);
}

} // namespace
