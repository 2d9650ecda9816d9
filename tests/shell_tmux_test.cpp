// The built program under a shell on a real terminal (tmux, 80x25, a private
// server): stopped and brought back by the job control of an interactive
// shell, and interrupted inside a shell loop.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/tmux_session.h"

namespace fs = std::filesystem;

namespace {

const std::string menu_prompt = "Type .htm NUMBER and hit <ENTER> (ENTER alone quits):";

std::string fixture(const std::string& name) {
    return read_file(fs::path(VELDO_FIXTURES) / name);
}

std::string quoted(const fs::path& path) {
    std::string text(1, '\'');
    text += path.string();
    text += '\'';
    return text;
}

// The process of the built program whose current directory is `directory`;
// -1 when there is none.
int program_in(const fs::path& directory) {
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ignored)) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (fs::read_symlink(entry.path() / "exe", ignored) != fs::path(VELDO_BINARY)) continue;
        if (fs::read_symlink(entry.path() / "cwd", ignored) == directory) return std::stoi(name);
    }
    return -1;
}

// The menu is on view, drawn whole: its prompt on row 22 and nothing else
// (what the shell printed meanwhile is gone).
bool shows_menu(TmuxSession& tmux, const std::string& absent) {
    return TmuxSession::wait_for(
        [&] {
            std::vector<std::string> rows = tmux.rows();
            if (rows[21].find(menu_prompt) == std::string::npos) return false;
            for (const std::string& row : rows)
                if (row.find(absent) != std::string::npos) return false;
            return true;
        },
        20);
}

class ShellSession : public ::testing::Test {
  protected:
    void SetUp() override {
        if (tmux_missing()) GTEST_SKIP() << "tmux is not installed";
        fs::create_directory(documents());
        write_file(documents() / "page.htm", fixture("page.htm"));
    }
    fs::path documents() const { return scratch.path() / "documents"; }
    // Types a command line and waits until it has written `note` (whole:
    // it is written under another name first).
    bool run_noting(const std::string& command, const std::string& note) {
        std::string part = quoted(scratch / (note + ".part"));
        tmux.type(command + " > " + part + "; mv " + part + " " + quoted(scratch / note));
        return TmuxSession::wait_for([&] { return fs::exists(scratch / note); }, 20);
    }

    ScratchDirectory scratch;
    TmuxSession tmux;
};

// How the program is stopped while its menu waits.
struct Stop {
    const char* name;
    const char* keys;  // typed, or else
    int signal_number; // sent from outside
};

void PrintTo(const Stop& s, std::ostream* out) {
    *out << s.name;
}

class JobControl : public ShellSession, public ::testing::WithParamInterface<Stop> {};

TEST_P(JobControl, StoppedAndBroughtBackTheMenuStillWorks) {
    const Stop& stop = GetParam();
    tmux.start("env PS1='$ ' bash --norc --noprofile -i", false, documents());
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.shows("$ "));
    ASSERT_TRUE(run_noting("stty -g", "before"));
    tmux.type(quoted(VELDO_BINARY));
    ASSERT_TRUE(shows_menu(tmux, "$ ")) << tmux.capture();
    int pid = program_in(documents());
    ASSERT_GT(pid, 0);

    if (stop.keys)
        tmux.keys(stop.keys);
    else
        kill(pid, stop.signal_number);
    ASSERT_TRUE(tmux.shows("Stopped")) << tmux.capture();
    // A stop the program saw gives the shell its terminal settings back.
    if (stop.signal_number != SIGSTOP) {
        ASSERT_TRUE(run_noting("stty -g", "stopped"));
        EXPECT_EQ(read_file(scratch / "stopped"), read_file(scratch / "before"));
    }

    tmux.type("fg");
    ASSERT_TRUE(shows_menu(tmux, "Stopped")) << tmux.capture();
    tmux.type("1"); // typed in raw mode, ended by the Enter key
    ASSERT_TRUE(TmuxSession::wait_for([&] { return program_in(documents()) < 0; }))
        << tmux.capture();
    EXPECT_EQ(read_file(documents() / "PAGE.ASC"), fixture("PAGE.ASC"));
    ASSERT_TRUE(run_noting("echo $?", "status"));
    EXPECT_EQ(read_file(scratch / "status"), "0\n");
    ASSERT_TRUE(run_noting("stty -g", "after"));
    EXPECT_EQ(read_file(scratch / "after"), read_file(scratch / "before"));
}

INSTANTIATE_TEST_SUITE_P(Stops, JobControl,
                         ::testing::Values(Stop{"CtrlZ", "C-z", 0},
                                           Stop{"StopFromOutside", nullptr, SIGTSTP},
                                           Stop{"StopSignal", nullptr, SIGSTOP}),
                         [](const auto& info) { return std::string(info.param.name); });

using ShellLoop = ShellSession;

// Ctrl-C at the menu of the first run, then a key: the Break ending kills
// the run by the interrupt, and the loop stops there.
TEST_F(ShellLoop, InterruptedAtTheMenuStopsTheLoop) {
    tmux.start("bash -c 'for f in 1 2 3; do \"$0\"; echo \"after run $f\"; done' " +
                   quoted(VELDO_BINARY),
               false, documents());
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(shows_menu(tmux, "after run")) << tmux.capture();
    tmux.keys("C-c");
    ASSERT_TRUE(tmux.shows("Hit any key to return to system")) << tmux.capture();
    ASSERT_TRUE(tmux.end_with_keys("k")) << tmux.capture();
    EXPECT_EQ(tmux.status(), 128 + SIGINT);
    EXPECT_EQ(tmux.capture().find("after run"), std::string::npos) << tmux.capture();
    EXPECT_EQ(tmux.stty_after(), tmux.stty_before());
}

} // namespace
