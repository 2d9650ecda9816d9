// The usage and version requests of the command line, answered before any
// screen, and the arguments that look like options but name documents.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "select/options.h"
#include "support/program_run.h"
#include "support/tmux_session.h"
#include "text/version.h"

namespace {

struct Request {
    const char* label;
    const char* argument;
    std::string answer;
};

const std::vector<Request> requests = {
    {"Help", "--help", usage_text},
    {"ShortHelp", "-h", usage_text},
    {"Version", "--version", std::string("veldo ") + program_version + "\n"},
};

void PrintTo(const Request& r, std::ostream* os) {
    *os << r.label;
}

std::string request_name(const testing::TestParamInfo<Request>& info) {
    return info.param.label;
}

class Requests : public testing::TestWithParam<Request> {};

TEST_P(Requests, AnsweredInPlainModeWithNothingElse) {
    ScratchDirectory dir;
    ProgramResult r = run_program_in(dir.path(), {GetParam().argument});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.output, GetParam().answer);
    EXPECT_TRUE(snapshot(dir.path()).empty()) << "no listing, no result";
}

// The program on a pseudo-terminal of its own: everything it writes there,
// byte for byte, and its exit status. It must be done within 10 seconds.
struct TerminalRun {
    std::string bytes;
    int status = -1;
};

TerminalRun run_on_terminal(const std::string& argument) {
    TerminalRun run;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        setenv("TERM", "xterm-256color", 1);
        execl(VELDO_BINARY, VELDO_BINARY, argument.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) return run;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        if (std::chrono::steady_clock::now() > limit) break;
        if (poll(&ready, 1, 100) <= 0) continue;
        char buffer[4096];
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // EIO: the program has gone and closed its side
        run.bytes.append(buffer, static_cast<size_t>(n));
    }
    int wstatus = 0;
    if (kill(pid, 0) == 0 && std::chrono::steady_clock::now() > limit) kill(pid, SIGKILL);
    waitpid(pid, &wstatus, 0);
    close(master);
    if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    return run;
}

TEST_P(Requests, AnsweredOnATerminalWithoutAScreen) {
    TerminalRun run = run_on_terminal(GetParam().argument);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.bytes.find('\x1b'), std::string::npos) << "an escape sequence: a screen";
    std::string text;
    for (char c : run.bytes)
        if (c != '\r') text += c; // the terminal's own line ends
    EXPECT_EQ(text, GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(Options, Requests, testing::ValuesIn(requests), request_name);

TEST(OptionsInTmux, HelpIsPrintedAtOnceAndTheTerminalIsLeftAsItWas) {
    if (tmux_missing()) GTEST_SKIP() << "tmux is not installed";
    TmuxSession tmux;
    tmux.start(std::string("'") + VELDO_BINARY + "' --help");
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(TmuxSession::wait_for([&] { return tmux.ended(); }, 10));
    EXPECT_EQ(tmux.status(), 0);
    std::vector<std::string> rows = tmux.rows();
    EXPECT_EQ(rows[0], "Usage: veldo [NAME]");
    // The text fits one screen with a line to spare, and the shell's mark
    // stands right under it: nothing else was printed.
    auto lines = std::count(usage_text, usage_text + std::strlen(usage_text), '\n');
    ASSERT_LE(lines, 24);
    EXPECT_EQ(rows[lines], "X");
    EXPECT_EQ(tmux.stty_after(), tmux.stty_before());
}

// Standard output that takes nothing: the request fails with status 1 and
// says why on standard error.
struct BrokenOutput {
    const char* label;
    const char* device; // nullptr: standard output closed
};

void PrintTo(const BrokenOutput& b, std::ostream* os) {
    *os << b.label;
}

class UnwritableOutput : public testing::TestWithParam<BrokenOutput> {};

TEST_P(UnwritableOutput, FailsTheRequest) {
    int errors[2];
    ASSERT_EQ(pipe(errors), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(errors[0]);
        dup2(errors[1], STDERR_FILENO);
        if (GetParam().device) {
            int fd = open(GetParam().device, O_WRONLY);
            if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(125);
        } else {
            close(STDOUT_FILENO);
        }
        execl(VELDO_BINARY, VELDO_BINARY, "--help", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(errors[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<size_t>(n));
    close(errors[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 1);
    EXPECT_NE(said.find("veldo: cannot write to standard output"), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Options, UnwritableOutput,
                         testing::Values(BrokenOutput{"FullDisk", "/dev/full"},
                                         BrokenOutput{"Closed", nullptr}),
                         [](const auto& info) { return std::string(info.param.label); });

// Command lines that only look like requests: each is a document name, or
// more than one word, and runs as any other.
struct NameCase {
    const char* label;
    std::vector<std::string> arguments;
    const char* document; // put in the directory, holding "<P>Hello"; may be null
    const char* result;   // the result expected beside it; null: none
    int status;
    const char* shows; // in the printed screens
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.label;
}

class NotRequests : public testing::TestWithParam<NameCase> {};

TEST_P(NotRequests, RunAsDocumentNames) {
    const NameCase& c = GetParam();
    ScratchDirectory dir;
    if (c.document) write_file(dir / c.document, "<P>Hello\r\n");
    ProgramResult r = run_program_in(dir.path(), c.arguments);
    EXPECT_EQ(r.exit_status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.shows), std::string::npos) << r.output;
    Tree left = snapshot(dir.path());
    if (c.result) {
        ASSERT_TRUE(left.count(c.result)) << tree_differences({}, left);
        EXPECT_EQ(left[c.result].data, "Hello\r\n");
    }
    EXPECT_EQ(left.size(), (c.document ? 1u : 0u) + (c.result ? 1u : 0u))
        << tree_differences({}, left);
}

const char* const converted = "Processing Successfully Completed";
const char* const two_words = "Multiple arguments given";

INSTANTIATE_TEST_SUITE_P(
    Options, NotRequests,
    testing::Values(
        NameCase{"NameStartingWithADash", {"-page"}, "-page.htm", "-PAGE.ASC", 0, converted},
        NameCase{"HelpAfterDoubleDash", {"--", "--help"}, "--help.htm", "--HELP.ASC", 0, converted},
        NameCase{"ShortHelpAfterDoubleDash", {"--", "-h"}, "-h.htm", "-H.ASC", 0, converted},
        NameCase{"VersionAfterDoubleDash",
                 {"--", "--version"},
                 "--version.htm",
                 "--VERSION.ASC",
                 0,
                 converted},
        NameCase{"DoubleDashAfterDoubleDash", {"--", "--"}, "--.htm", "--.ASC", 0, converted},
        NameCase{"UpperCaseHelpIsAName", {"--HELP"}, nullptr, nullptr, 1, "Error number  53"},
        NameCase{
            "DoubleDashAloneOpensTheMenu", {"--"}, nullptr, nullptr, 1, "No .htm files were found"},
        NameCase{"HelpWithAName", {"--help", "page"}, "page.htm", nullptr, 1, two_words},
        NameCase{"NameThenDoubleDash", {"page", "--"}, "page.htm", nullptr, 1, two_words},
        NameCase{"TwoNamesAfterDoubleDash", {"--", "a", "b"}, nullptr, nullptr, 1, two_words}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
