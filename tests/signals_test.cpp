// A signal in the middle of a long conversion: the program ends soon after,
// dying of that signal, and the output keeps every line converted
// so far. The document comes through a named pipe, so the test knows how
// far the conversion has got without watching the clock: once a write to
// the pipe has returned, all but the last pipe-full has been read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "support/program_run.h"

namespace {

constexpr size_t chunk_lines = 2048;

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

// "Line 0000001 of a long document" and CR LF.
const size_t line_size = document_lines(1, 1).size();

// Writes all of `data`; false when the reader has gone.
bool feed(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

class Signals : public ::testing::TestWithParam<int> {};

TEST_P(Signals, EndTheConversionAndKeepWhatWasWritten) {
    int signal_number = GetParam();
    ScratchDirectory dir;
    ASSERT_EQ(mkfifo((dir / "LONG.HTM").c_str(), 0600), 0) << std::strerror(errno);
    ProgramProcess process = start_program(dir.path(), {"LONG"});
    ASSERT_GT(process.pid, 0);
    // The program opens the pipe for reading; this open waits for it.
    int pipe_fd = open((dir / "LONG.HTM").c_str(), O_WRONLY);
    ASSERT_GE(pipe_fd, 0) << std::strerror(errno);
    void (*old_pipe)(int) = signal(SIGPIPE, SIG_IGN);

    // 4 MiB in: the conversion is well under way, and not near its end.
    size_t next = 1;
    bool reading = true;
    while (reading && (next - 1) * line_size < (4u << 20)) {
        reading = feed(pipe_fd, document_lines(next, chunk_lines));
        next += chunk_lines;
    }
    ASSERT_TRUE(reading) << "the program stopped reading before the signal";
    size_t fed_before_signal = (next - 1) * line_size;
    kill(process.pid, signal_number);

    // It must stop reading long before another 256 MiB have gone in.
    while (reading && (next - 1) * line_size < fed_before_signal + (256u << 20)) {
        reading = feed(pipe_fd, document_lines(next, chunk_lines));
        next += chunk_lines;
    }
    close(pipe_fd);
    signal(SIGPIPE, old_pipe);
    EXPECT_FALSE(reading) << "the program went on converting after the signal";
    ProgramResult r = finish_program(process);

    // It ends in order (the Break lines, the files closed), then dies of the
    // signal, so that a calling shell sees the interruption.
    EXPECT_EQ(r.signal, signal_number) << "exit status " << r.exit_status;
    EXPECT_NE(r.output.find("*Break*"), std::string::npos) << r.output;
    // Every line converted is there, whole and in order; the lines still in
    // the pipe and in the reading buffer (at most a few pipe-fulls) may be
    // missing.
    std::string output = read_file(dir / "LONG.ASC");
    ASSERT_EQ(output.size() % line_size, 0u);
    EXPECT_EQ(output, document_lines(1, output.size() / line_size));
    EXPECT_GE(output.size() + (512u << 10), fed_before_signal);
    EXPECT_FALSE(std::filesystem::exists(dir / "temp.fil"));
}

INSTANTIATE_TEST_SUITE_P(EachSignal, Signals, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const auto& info) {
                             return std::string(info.param == SIGTERM  ? "Term"
                                                : info.param == SIGHUP ? "HangUp"
                                                                       : "Interrupt");
                         });

} // namespace
