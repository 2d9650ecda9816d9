// Signals while the program waits or reads: it ends soon after, with the
// Break ending and the signal's status, keeping what it wrote, leaving no
// scratch file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "support/program_run.h"

namespace {

using namespace std::chrono_literals;

// Lines first .. first + count - 1 of the document, each its own result.
std::string document_lines(size_t first, size_t count) {
    std::string text;
    char line[64];
    for (size_t i = first; i < first + count; ++i) {
        std::snprintf(line, sizeof line, "Line %07zu of a long document\r\n", i);
        text += line;
    }
    return text;
}

std::string signal_name(int signal_number) {
    return signal_number == SIGTERM ? "Term" : signal_number == SIGHUP ? "HangUp" : "Interrupt";
}

// Signals it and waits for its end, which must come within a few seconds.
ProgramResult stop(ProgramProcess& process, int signal_number) {
    kill(process.pid, signal_number);
    auto sent = std::chrono::steady_clock::now();
    ProgramResult r = finish_program(process);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 10s) << "the signal was not acted on";
    EXPECT_TRUE(ended_by_signal(r, signal_number))
        << "status " << r.exit_status << ", signal " << r.signal << "\n"
        << r.output;
    return r;
}

class Signals : public ::testing::TestWithParam<int> {};

// The document is 4 MiB of lines followed by 4 GiB of NULs, a hole in a
// sparse file. NULs make no line, so once the result holds the lines the
// run is reading them, and would read for a long time without the signal.
TEST_P(Signals, EndALongReadWithoutLineEndsAndKeepWhatWasWritten) {
    int signal_number = GetParam();
    ScratchDirectory dir;
    const std::string lines = document_lines(1, (4u << 20) / document_lines(1, 1).size());
    {
        int fd = open((dir / "LONG.HTM").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ASSERT_EQ(write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(lines.size()) + (off_t{4} << 30)), 0)
            << std::strerror(errno);
        close(fd);
    }
    ProgramProcess process = start_program(dir.path(), {"LONG"});
    ASSERT_GT(process.pid, 0);
    // All but the last buffer of the result is written out.
    bool reading_nuls = wait_for([&] {
        struct stat st;
        return stat((dir / "LONG.ASC").c_str(), &st) == 0 &&
               static_cast<size_t>(st.st_size) + (64u << 10) >= lines.size();
    });
    EXPECT_TRUE(reading_nuls) << "the conversion never got through the lines";
    stop(process, signal_number);

    // Every line converted is there, whole and in order.
    std::string output = read_file(dir / "LONG.ASC");
    EXPECT_GE(output.size() + (64u << 10), lines.size());
    EXPECT_EQ(output, lines.substr(0, output.size()));
    EXPECT_EQ(output.size() % document_lines(1, 1).size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "temp.fil"));
}

INSTANTIATE_TEST_SUITE_P(EachSignal, Signals, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const auto& row) { return signal_name(row.param); });

// Another run holds the lock this run waits for: the directory's (the
// intermediate file at 740, the listing at 600) or the result's (715). A
// signal ends the wait and the run.
struct LockWait {
    const char* name;
    const char* locked; // "." or a file name
    std::vector<std::string> arguments;
};

void PrintTo(const LockWait& wait, std::ostream* out) {
    *out << wait.name << " (the lock on " << wait.locked << ")";
}

class SignalDuringALockWait : public ::testing::TestWithParam<std::tuple<LockWait, int>> {};

TEST_P(SignalDuringALockWait, EndsTheRunWithNoScratchFileLeft) {
    auto [wait, signal_number] = GetParam();
    ScratchDirectory dir;
    write_file(dir / "PAGE.HTM", "A line\r\n");
    write_file(dir / "PAGE.ASC", "an older result\r\n");
    HeldLock lock(dir / wait.locked);
    ASSERT_TRUE(lock.held()) << std::strerror(errno);
    ProgramProcess process = start_program(dir.path(), wait.arguments);
    ASSERT_GT(process.pid, 0);
    EXPECT_TRUE(wait_for([&] { return waits_for_lock(process.pid); }))
        << "the run never waited for the lock";
    ProgramResult r = stop(process, signal_number);
    lock.release();
    EXPECT_NE(r.output.find("*Break*"), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "temp.fil"));
    EXPECT_FALSE(std::filesystem::exists(dir / "dir.lst"));
    EXPECT_EQ(read_file(dir / "PAGE.HTM"), "A line\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SignalDuringALockWait,
    ::testing::Combine(::testing::Values(LockWait{"ScratchFile", ".", {"PAGE"}},
                                         LockWait{"Listing", ".", {}},
                                         LockWait{"Result", "PAGE.ASC", {"PAGE"}}),
                       ::testing::Values(SIGTERM, SIGHUP, SIGINT)),
    [](const auto& row) {
        return std::string(std::get<0>(row.param).name) + signal_name(std::get<1>(row.param));
    });

} // namespace
