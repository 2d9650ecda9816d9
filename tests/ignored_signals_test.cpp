// A signal that the program starts with ignored (a command run in the
// background or under nohup) stays ignored: it neither ends the run nor cuts
// a wait short, and the run converts its document as if it had never come.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "support/program_run.h"

namespace {

TEST(IgnoredSignals, StayIgnoredWhileTheRunWaitsForTheDirectory) {
    ScratchDirectory dir;
    const std::string document = read_file(std::string(VELDO_FIXTURES) + "/page.htm");
    ASSERT_FALSE(document.empty());
    write_file(dir / "PAGE.HTM", document);
    // Another run holds the directory: this one waits for it, and says so
    // after a second.
    HeldLock lock(dir.path());
    ASSERT_TRUE(lock.held()) << std::strerror(errno);

    const int signals[] = {SIGTERM, SIGHUP, SIGINT};
    ProgramOptions options;
    options.ignored_signals.assign(std::begin(signals), std::end(signals));
    ProgramProcess process = start_program(dir.path(), {"PAGE"}, options);
    ASSERT_GT(process.pid, 0);
    EXPECT_TRUE(wait_for_output(process, "Waiting for another run in this directory"))
        << process.output;
    for (int signal_number : signals)
        kill(process.pid, signal_number);
    // A signal caught instead would have woken the wait by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    lock.release();

    ProgramResult r = finish_program(process);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.output.find("*Break*"), std::string::npos) << r.output;
    EXPECT_EQ(read_file(dir / "PAGE.ASC"), read_file(std::string(VELDO_FIXTURES) + "/PAGE.ASC"));
    EXPECT_EQ(read_file(dir / "PAGE.HTM"), document);
    EXPECT_FALSE(std::filesystem::exists(dir / "temp.fil"));
}

} // namespace
