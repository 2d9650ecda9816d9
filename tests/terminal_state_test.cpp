#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "console/terminal.h"

namespace {

// A pseudo-terminal: the program's side and the side of the terminal that
// shows it.
struct PseudoTerminal {
    int terminal_side = -1;
    int program_side = -1;
    PseudoTerminal() {
        terminal_side = posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal_side < 0 || grantpt(terminal_side) != 0 || unlockpt(terminal_side) != 0)
            return;
        program_side = open(ptsname(terminal_side), O_RDWR | O_NOCTTY);
        fcntl(terminal_side, F_SETFL, O_NONBLOCK);
    }
    ~PseudoTerminal() {
        if (program_side >= 0) close(program_side);
        if (terminal_side >= 0) close(terminal_side);
    }
    std::string shown() {
        std::string bytes;
        char buffer[256];
        ssize_t n;
        while ((n = read(terminal_side, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, static_cast<size_t>(n));
        return bytes;
    }
};

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(TerminalState, RawWhileRunningAndRestoredExactlyOnce) {
    PseudoTerminal pty;
    ASSERT_GE(pty.program_side, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(pty.program_side, &before), 0);

    terminal_enter(pty.program_side, pty.program_side);
    terminal_enter(pty.program_side, pty.program_side); // the second time does nothing
    termios raw{};
    tcgetattr(pty.program_side, &raw);
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO));
    EXPECT_TRUE(raw.c_lflag & ISIG); // Ctrl-C still interrupts
    EXPECT_EQ(raw.c_cc[VQUIT], _POSIX_VDISABLE);
    EXPECT_EQ(raw.c_cc[VSUSP], before.c_cc[VSUSP]); // Ctrl-Z still suspends
    EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));
    EXPECT_EQ(pty.shown(), "\x1b[?7l"); // line wrap off, once

    // Half a key sequence typed but never read must not reach the shell.
    ASSERT_EQ(write(pty.terminal_side, "\x1b[", 2), 2);
    pollfd typed{pty.program_side, POLLIN, 0};
    ASSERT_EQ(poll(&typed, 1, 10000), 1); // the terminal passes typed bytes on in its own time
    terminal_leave();
    terminal_leave();
    termios after{};
    tcgetattr(pty.program_side, &after);
    EXPECT_TRUE(same_settings(after, before));
    EXPECT_EQ(pty.shown(), "\x1b[0m\x1b[?7h\x1b[?25h"); // once
    pollfd p{pty.program_side, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "typed input was left for the shell";
}

TEST(TerminalState, LeavesOtherFilesAlone) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    terminal_enter(fds[0], fds[1]); // neither is a terminal
    terminal_leave();
    close(fds[1]);
    char c;
    EXPECT_EQ(read(fds[0], &c, 1), 0); // nothing was written
    close(fds[0]);
}

} // namespace
