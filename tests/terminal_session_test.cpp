// The console on a real terminal: the test program and veldo run under tmux
// (a pseudo-terminal of 80x25), and what tmux shows is compared with the
// virtual screen of the same run in-process. Each session has its own tmux
// server; the tests wait by polling with a time limit, and skip when tmux is
// not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "run/run.h"
#include "state/endings.h"
#include "support/fake_devices.h"
#include "support/terminal_model.h"
#include "support/test_screen.h"
#include "support/tmux_session.h"

namespace fs = std::filesystem;

namespace {

std::string driver(const std::string& mode, bool truecolor = false) {
    return std::string(truecolor ? "env COLORTERM=truecolor " : "env -u COLORTERM ") +
           VELDO_CONSOLE_DRIVER + " " + mode + " pid";
}

// The screen of a run of the test program in-process, with `typed` keys.
Screen run_in_process(const std::string& mode, const std::string& typed = "") {
    VirtualConsole console;
    console.keyboard.type(typed);
    console.keyboard.ended = true;
    try {
        try {
            run_test_mode(mode);
        } catch (const RunError& error) {
            error_trap(error);
        }
    } catch (const ProgramEnd&) {
    }
    return screen;
}

// The differences, leaving out the cell at (row, column), where the pane
// printed its "X" after the program: that one must be an X in the
// terminal's own colours, since the program reset its attributes.
std::string compare_after_end(const TerminalModel& model, const Screen& s, bool truecolor, int row,
                              int column) {
    std::string report;
    const TermCell& x = model.at(row - 1, column - 1);
    if (x.glyph != "X" || !(x.foreground == TermColour{}) || !(x.background == TermColour{}))
        report += "the shell's X at the cursor is " + x.glyph + " in the program's colours\n";
    std::istringstream lines(compare_with_screen(model, s, truecolor));
    std::string line,
        skip = "row " + std::to_string(row) + " column " + std::to_string(column) + ":";
    while (std::getline(lines, line))
        if (line.rfind(skip, 0) != 0) report += line + "\n";
    return report;
}

class TerminalSession : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (tmux_missing())
            GTEST_SKIP() << "tmux is not installed: the real-terminal tests are skipped";
    }
};

TEST_P(TerminalSession, ShowsTheVirtualScreenAndLeavesIt) {
    bool truecolor = GetParam();
    Screen expected = run_in_process("screen");
    TmuxSession tmux;
    tmux.start(driver("screen", truecolor));
    ASSERT_TRUE(tmux.started());
    std::string report;
    bool same = TmuxSession::wait_for([&] {
        report = compare_with_screen(tmux.screen(), expected, truecolor);
        return report.empty();
    });
    EXPECT_TRUE(same) << report;
    EXPECT_EQ(tmux.cursor(), std::make_pair(15, 33));

    ASSERT_TRUE(tmux.end_with_keys("q"));
    EXPECT_EQ(tmux.status(), exit_converted);
    EXPECT_EQ(tmux.stty_after(), tmux.stty_before());
    EXPECT_EQ(compare_after_end(tmux.screen(), expected, truecolor, 15, 33), "");
    EXPECT_EQ(tmux.cursor(), std::make_pair(15, 34)); // just after the X
}

TEST_P(TerminalSession, ShowsWhatFitsAndRedrawsAtAResize) {
    bool truecolor = GetParam();
    Screen expected = run_in_process("screen");
    TmuxSession tmux;
    tmux.start(driver("screen", truecolor));
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.shows("Z"));
    std::string report;
    auto shows_screen = [&](int rows, int columns) {
        return TmuxSession::wait_for([&] {
            report = compare_with_screen(tmux.screen(rows, columns), expected, truecolor);
            return report.empty();
        });
    };
    tmux.resize(24, 80); // the least that shows the screen: row 25 is cut off
    EXPECT_TRUE(shows_screen(24, 80)) << report;
    tmux.resize(30, 100);
    EXPECT_TRUE(shows_screen(30, 100)) << report;
    TerminalModel large = tmux.screen(30, 100);
    EXPECT_EQ(large.at(27, 90).glyph, " "); // outside the screen: cleared
    EXPECT_TRUE(large.at(27, 90).background == TermColour{});
    EXPECT_EQ(tmux.cursor(), std::make_pair(15, 33));
    ASSERT_TRUE(tmux.end_with_keys("q"));
    EXPECT_EQ(tmux.stty_after(), tmux.stty_before());
}

INSTANTIATE_TEST_SUITE_P(Colours, TerminalSession, ::testing::Values(false, true),
                         [](const auto& row) { return row.param ? "truecolor" : "sgr16"; });

TEST(TerminalLineEditing, EditsWithTheKeysOfTheTerminal) {
    if (tmux_missing()) GTEST_SKIP() << "tmux is not installed";
    // 12, Left, Ins, x, End, Backspace, Enter: "1x".
    Screen expected = run_in_process("read", "12\x1b[D\x1b[2~x\x1b[4~\x7f\r");
    TmuxSession tmux;
    tmux.start(driver("read"));
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.shows("Answer:"));
    tmux.keys("12 Left IC x End BSpace Enter");
    ASSERT_TRUE(TmuxSession::wait_for([&] { return tmux.ended(); }));
    EXPECT_EQ(tmux.status(), exit_converted);
    EXPECT_EQ(tmux.stty_after(), tmux.stty_before());
    TerminalModel shown = tmux.screen();
    EXPECT_EQ(shown.at(11, 1).glyph + shown.at(11, 2).glyph + shown.at(11, 3).glyph, "1x]");
    EXPECT_EQ(compare_after_end(shown, expected, false, 12, 5), "");
}

// How a run ends, and what the terminal is left with.
struct Ending {
    const char* name;
    const char* mode;
    const char* ready; // shown when the program is waiting
    enum Action { none, key, interrupt_key, signal, stop_and_continue } action;
    int signal_number;
    int status;
    const char* shown; // shown at the end
};

void PrintTo(const Ending& e, std::ostream* out) {
    *out << e.name;
}

// The state letter of a process ('T' stopped, 'Z' waiting to be reaped), or
// 0 when it is gone.
char process_state(int pid) {
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    size_t end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? 0 : stat[end + 2];
}

class TerminalEnding : public ::testing::TestWithParam<Ending> {
  protected:
    void SetUp() override {
        if (tmux_missing()) GTEST_SKIP() << "tmux is not installed";
    }
};

TEST_P(TerminalEnding, RestoresTheTerminalSettings) {
    const Ending& e = GetParam();
    TmuxSession tmux;
    tmux.start(driver(e.mode));
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.shows(e.ready)) << tmux.capture();
    switch (e.action) {
    case Ending::none: break;
    case Ending::key: ASSERT_TRUE(tmux.end_with_keys("k")); break;
    case Ending::interrupt_key:
        tmux.keys("C-c");
        ASSERT_TRUE(tmux.shows("Hit any key to return to system"));
        ASSERT_TRUE(tmux.end_with_keys("k"));
        break;
    case Ending::signal: tmux.signal(e.signal_number); break;
    case Ending::stop_and_continue:
        // Stopped, the terminal is used by another (here it is cleared);
        // continued, the program draws its screen anew and goes on.
        tmux.signal(e.signal_number);
        ASSERT_TRUE(TmuxSession::wait_for([&] { return process_state(tmux.pid()) == 'T'; }));
        tmux.write_to_terminal("\x1b[H\x1b[2J");
        ASSERT_TRUE(TmuxSession::wait_for(
            [&] { return tmux.capture().find(e.ready) == std::string::npos; }, 10));
        tmux.signal(SIGCONT);
        ASSERT_TRUE(tmux.shows(e.ready)) << tmux.capture();
        ASSERT_TRUE(tmux.end_with_keys("k"));
        break;
    }
    ASSERT_TRUE(TmuxSession::wait_for([&] { return tmux.ended(); })) << tmux.capture();
    EXPECT_EQ(tmux.status(), e.status);
    EXPECT_FALSE(tmux.stty_before().empty());
    EXPECT_EQ(tmux.stty_after(), tmux.stty_before());
    EXPECT_NE(tmux.capture().find(e.shown), std::string::npos) << tmux.capture();
}

const Ending endings[] = {
    {"normal", "screen", "Z", Ending::key, 0, exit_converted, "Z"},
    // The error screen is the trap's own; keys shorten its pauses.
    {"error_trap", "error", "", Ending::key, 0, exit_failed, ""},
    {"break_key", "read", "Answer:", Ending::interrupt_key, 0, exit_break, "*Break*"},
    {"sigterm", "screen", "Z", Ending::signal, SIGTERM, 128 + SIGTERM, "*Break*"},
    {"sighup", "screen", "Z", Ending::signal, SIGHUP, 128 + SIGHUP, "*Break*"},
    {"stop_continue", "screen", "Z", Ending::stop_and_continue, SIGSTOP, exit_converted, "Z"},
    {"crash", "crash", "Z", Ending::none, 0, 128 + SIGABRT, "Z"},
    {"memory_fault", "fault", "Z", Ending::none, 0, 128 + SIGSEGV, "Z"},
};

INSTANTIATE_TEST_SUITE_P(Endings, TerminalEnding, ::testing::ValuesIn(endings),
                         [](const auto& row) { return std::string(row.param.name); });

// True once the process is gone (or only waits to be reaped).
bool process_gone(int pid) {
    char state = process_state(pid);
    return state == 0 || state == 'Z';
}

TEST(TerminalClosing, EndsTheProgramWithoutLeavingItBehind) {
    if (tmux_missing()) GTEST_SKIP() << "tmux is not installed";
    for (const char* mode : {"screen", "read"}) {
        TmuxSession tmux;
        tmux.start(driver(mode), true);
        ASSERT_TRUE(tmux.started());
        ASSERT_TRUE(tmux.shows(std::string(mode) == "read" ? "Answer:" : "Z"));
        int pid = tmux.pid();
        ASSERT_GT(pid, 0);
        tmux.close_terminal();
        EXPECT_TRUE(TmuxSession::wait_for([&] { return process_gone(pid); })) << mode;
        // Whether a hang-up signal or the end of input reaches it first
        // depends on who holds the terminal; either way it ends.
    }
}

TEST(TerminalProgram, VeldoLeavesTheScreenOfItsRunAndTheTerminalAsItWas) {
    if (tmux_missing()) GTEST_SKIP() << "tmux is not installed";
    const char* page = "<html>\r\n<title>Page</title>\r\n<p>Some <b>text</b>.</p>\r\n</html>\r\n";

    // The same run in-process, in a folder of its own.
    fs::path here = fs::current_path();
    fs::path alone =
        fs::temp_directory_path() / ("veldo-term-inprocess-" + std::to_string(getpid()));
    fs::remove_all(alone);
    fs::create_directories(alone);
    std::ofstream(alone / "PAGE.HTM") << page;
    fs::current_path(alone);
    VirtualConsole console;
    int status = run_program({"page"}).status;
    Screen expected = screen;
    fs::current_path(here);
    fs::remove_all(alone);

    TmuxSession tmux;
    std::ofstream(tmux.dir() / "PAGE.HTM") << page;
    tmux.start(std::string("env -u COLORTERM ") + VELDO_BINARY + " page");
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(TmuxSession::wait_for([&] { return tmux.ended(); })) << tmux.capture();
    EXPECT_EQ(tmux.status(), status);
    EXPECT_EQ(tmux.stty_after(), tmux.stty_before());
    int row = expected.row;
    int column = expected.column > 80 ? 80 : expected.column;
    EXPECT_EQ(compare_after_end(tmux.screen(), expected, false, row, column), "");
}

} // namespace
