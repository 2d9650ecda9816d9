// The flock seam that the tests preload into a run of the program, tried on
// util-linux's flock(1): the locks it makes fail fail with the errno asked
// for, and every other lock is taken as without it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/program_run.h"

namespace {

const char* const env_command = "/usr/bin/env";
const char* const flock_command = "/usr/bin/flock";

struct SeamCase {
    const char* what;
    const char* error; // what the seam fails with; nullptr: no seam
    bool directories_only;
    const char* lock; // flock(1)'s option: "-x" exclusive, "-s" shared
    bool on_directory;
    int expected_errno; // 0: the lock is taken
    friend void PrintTo(const SeamCase& c, std::ostream* os) { *os << c.what; }
};

struct CommandResult {
    int exit_status = -1;
    std::string output;
};

// Runs env(1) with the seam's environment, then flock(1) on `path`.
CommandResult run_flock(const std::vector<std::string>& environment, const char* lock,
                        const std::string& path) {
    // flock(1) says why it failed in the words strerror has here.
    std::vector<std::string> arguments{env_command, "LC_ALL=C"};
    arguments.insert(arguments.end(), environment.begin(), environment.end());
    for (const char* a : {flock_command, lock, "-n", path.c_str(), "true"})
        arguments.emplace_back(a);
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    CommandResult result;
    int out[2];
    if (pipe(out) != 0) return result;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        if (dup2(out[1], 1) < 0 || dup2(out[1], 2) < 0) _exit(125);
        execv(env_command, argv.data());
        _exit(127);
    }
    close(out[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        result.output.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int wstatus = 0;
    while (pid > 0 && waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (pid > 0 && WIFEXITED(wstatus)) result.exit_status = WEXITSTATUS(wstatus);
    return result;
}

class FlockSeam : public ::testing::TestWithParam<SeamCase> {};

TEST_P(FlockSeam, FailsTheLocksItIsToldTo) {
    if (access(env_command, X_OK) != 0 || access(flock_command, X_OK) != 0)
        GTEST_SKIP() << "needs " << env_command << " and " << flock_command;
    const SeamCase& c = GetParam();
    ScratchDirectory dir;
    ASSERT_FALSE(dir.path().empty());
    write_file(dir / "LOCKED.TXT", "x");
    std::string path = c.on_directory ? dir.path().string() : (dir / "LOCKED.TXT").string();
    std::vector<std::string> environment;
    if (c.error) environment = with_flock_failing(c.error, c.directories_only).environment;

    CommandResult r = run_flock(environment, c.lock, path);
    if (c.expected_errno == 0) {
        EXPECT_EQ(r.exit_status, 0) << r.output;
    } else {
        EXPECT_NE(r.exit_status, 0) << r.output;
        EXPECT_NE(r.output.find(std::strerror(c.expected_errno)), std::string::npos) << r.output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FlockSeam,
    ::testing::Values(
        SeamCase{"no seam locks a directory", nullptr, false, "-x", true, 0},
        SeamCase{"EBADF fails an exclusive lock on a file", "EBADF", false, "-x", false, EBADF},
        SeamCase{"ENOLCK fails an exclusive lock on a directory", "ENOLCK", false, "-x", true,
                 ENOLCK},
        SeamCase{"a shared lock is taken", "EBADF", false, "-s", false, 0},
        SeamCase{"directories only takes a lock on a file", "ENOLCK", true, "-x", false, 0},
        SeamCase{"directories only fails a lock on a directory", "ENOLCK", true, "-x", true,
                 ENOLCK},
        SeamCase{"an unknown error fails nothing", "EPERM", false, "-x", true, 0}),
    [](const auto& row) { return case_name(row.index, row.param.what); });

// The seam goes into the program the way the fault tests put it there, and
// the program runs with it: set to fail nothing, the conversion is as ever.
TEST(FlockSeamInTheProgram, FailingNothingConvertsAsEver) {
    ScratchDirectory dir;
    ASSERT_FALSE(dir.path().empty());
    write_file(dir / "PAGE.HTM", "First line\r\nSecond line\r\n");
    ProgramResult r = run_program_in(dir.path(), {"PAGE"}, with_flock_failing(""));
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(read_file(dir / "PAGE.ASC"), "First line\r\nSecond line\r\n");
}

} // namespace
