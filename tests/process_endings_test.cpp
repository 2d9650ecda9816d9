// The built program as a process among others: what a calling shell sees
// when a run is interrupted, a start with standard descriptors closed, and a
// terminal that cannot address the cursor.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

const char* page_name = "page.htm";

std::string fixture(const std::string& name) {
    return read_file(fs::path(VELDO_FIXTURES) / name);
}

// In a child about to exec: the signals as a fresh process has them.
void default_signals() {
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGCONT})
        signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Waits for the process at most `seconds`; false when it has not ended (it
// is then killed, with its process group when it leads one).
bool wait_ended(pid_t pid, int& wstatus, double seconds = 10) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        pid_t done = waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) return true;
        if (done < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() > limit) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, &wstatus, 0);
    return false;
}

// Reads `fd` into `seen` until it holds `text`; false after `seconds` or at
// the end of the output.
bool read_until(int fd, const std::string& text, std::string& seen, double seconds = 10) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (seen.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > limit) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        seen.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

// ---------------------------------------------------------------------------
// A shell loop over several runs, interrupted in the first one: the signal
// goes to the whole process group, as Ctrl-C or a hang-up of the terminal
// sends it. A shell goes on with its loop when the program merely exits
// with a status; it stops only when the program died of the signal.

struct LoopSignal {
    const char* name;
    int signal_number;
};

void PrintTo(const LoopSignal& s, std::ostream* out) {
    *out << s.name;
}

class LoopOfRuns : public ::testing::TestWithParam<LoopSignal> {};

TEST_P(LoopOfRuns, StopsWhenTheRunInItIsInterrupted) {
    int signal_number = GetParam().signal_number;
    ScratchDirectory dir;
    write_file(dir / page_name, fixture(page_name));
    int input[2], output[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(output), 0);
    pid_t shell = fork();
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        setpgid(0, 0);
        default_signals();
        if (chdir(dir.path().c_str()) != 0) _exit(125);
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        dup2(output[1], STDERR_FILENO);
        for (int fd : {input[0], input[1], output[0], output[1]})
            close(fd);
        // Each run waits at the menu for an answer that never comes.
        execl("/bin/bash", "bash", "-c",
              "for f in 1 2 3; do \"$0\"; echo \"after $f\" >> log; done", VELDO_BINARY,
              static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(shell, shell);
    close(input[0]);
    close(output[1]);
    std::string seen;
    bool at_menu = read_until(output[0], "(ENTER alone quits):", seen);
    EXPECT_TRUE(at_menu) << seen;
    kill(-shell, signal_number);
    int wstatus = 0;
    bool ended = wait_ended(shell, wstatus);
    read_until(output[0], "\x01", seen, 1); // the rest of the output
    close(input[1]);
    close(output[0]);
    ASSERT_TRUE(ended) << "the loop went on after the signal:\n" << seen;
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == signal_number)
        << "shell status " << wstatus;
    EXPECT_FALSE(fs::exists(dir / "log")) << read_file(dir / "log");
    EXPECT_NE(seen.find("*Break*"), std::string::npos) << seen;
}

INSTANTIATE_TEST_SUITE_P(EachSignal, LoopOfRuns,
                         ::testing::Values(LoopSignal{"Interrupt", SIGINT},
                                           LoopSignal{"Term", SIGTERM},
                                           LoopSignal{"HangUp", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Started with standard descriptors closed: the files the run opens must not
// take their numbers, or the screen text would land in them. A line too long
// for the conversion ends the run on the error screen while the result is
// open; the result then keeps what was converted before, as in a run with
// the descriptors open.

struct ClosedDescriptors {
    const char* name;
    std::vector<int> closed;
};

void PrintTo(const ClosedDescriptors& c, std::ostream* out) {
    *out << c.name;
}

class StartWithClosed : public ::testing::TestWithParam<ClosedDescriptors> {};

TEST_P(StartWithClosed, WritesNoScreenTextIntoTheResult) {
    const std::string document =
        "<html>\r\n<p>First paragraph.</p>\r\n" + std::string(40000, 'x') + "\r\n</html>\r\n";
    ScratchDirectory usual;
    write_file(usual / "long.htm", document);
    ProgramResult expected = run_program_in(usual.path(), {"long"});
    ASSERT_EQ(expected.exit_status, 1) << expected.output;
    ASSERT_NE(read_file(usual / "LONG.ASC").find("First paragraph."), std::string::npos);

    ScratchDirectory dir;
    write_file(dir / "long.htm", document);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        default_signals();
        if (chdir(dir.path().c_str()) != 0) _exit(125);
        int none = open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd)
            dup2(none, fd);
        close(none);
        for (int fd : GetParam().closed)
            close(fd);
        execl(VELDO_BINARY, VELDO_BINARY, "long", static_cast<char*>(nullptr));
        _exit(127);
    }
    int wstatus = 0;
    ASSERT_TRUE(wait_ended(child, wstatus));
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == expected.exit_status)
        << "status " << wstatus;
    EXPECT_EQ(read_file(dir / "LONG.ASC"), read_file(usual / "LONG.ASC"));
    EXPECT_EQ(read_file(dir / "long.htm"), document);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, StartWithClosed,
                         ::testing::Values(ClosedDescriptors{"InputAndOutput", {0, 1}},
                                           ClosedDescriptors{"AllThree", {0, 1, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// On a pseudo-terminal, by what TERM says: a terminal that cannot address the
// cursor (or does not say what it is) gets plain text, not a single escape.

struct TerminalKind {
    const char* name;
    const char* term; // nullptr: TERM unset
    bool escapes;
};

void PrintTo(const TerminalKind& t, std::ostream* out) {
    *out << t.name;
}

class TerminalByTerm : public ::testing::TestWithParam<TerminalKind> {};

TEST_P(TerminalByTerm, SendsEscapesOnlyToAnAddressableTerminal) {
    const TerminalKind& kind = GetParam();
    ScratchDirectory dir;
    write_file(dir / page_name, fixture(page_name));
    int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    std::string program_side = ptsname(terminal);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        default_signals();
        setsid();
        int fd = open(program_side.c_str(), O_RDWR); // the controlling terminal
        if (fd < 0 || chdir(dir.path().c_str()) != 0) _exit(125);
        ioctl(fd, TIOCSWINSZ, &size);
        for (int i = 0; i <= 2; ++i)
            dup2(fd, i);
        if (fd > 2) close(fd);
        close(terminal);
        if (kind.term)
            setenv("TERM", kind.term, 1);
        else
            unsetenv("TERM");
        execl(VELDO_BINARY, VELDO_BINARY, "page", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Everything the program writes, to its end (the read fails once the
    // last descriptor on the program's side is closed).
    std::string shown;
    read_until(terminal, "\x01", shown, 20);
    close(terminal);
    int wstatus = 0;
    ASSERT_TRUE(wait_ended(child, wstatus));
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "status " << wstatus;
    EXPECT_EQ(shown.find('\x1b') != std::string::npos, kind.escapes) << shown;
    EXPECT_NE(shown.find("Successfully Completed"), std::string::npos) << shown;
    EXPECT_EQ(read_file(dir / "PAGE.ASC"), fixture("PAGE.ASC"));
}

INSTANTIATE_TEST_SUITE_P(Terms, TerminalByTerm,
                         ::testing::Values(TerminalKind{"Dumb", "dumb", false},
                                           TerminalKind{"Empty", "", false},
                                           TerminalKind{"Unset", nullptr, false},
                                           TerminalKind{"Xterm", "xterm", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
