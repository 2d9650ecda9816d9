// Runs in one directory take turns for its scratch names and for creating a
// result. Pairs of runs with the directory lock failing (the lock file serves
// instead, or no lock at all and the identity checks keep another run's text
// out of a result), the notice of a run waiting for another run's lock, and
// a document that changes size while its run waits for that lock.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/case_name.h"
#include "support/numbered_document.h"
#include "support/program_run.h"
#include "support/tmux_session.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

const std::string waiting_line = "Waiting for another run in this directory";

size_t occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// The result of `text` converted alone, as document PAGE.HTM.
std::string converted_alone(const std::string& text) {
    ScratchDirectory alone;
    write_file(alone / "PAGE.HTM", text);
    ProgramResult r = run_program_in(alone.path(), {"PAGE"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    return read_file(alone / "PAGE.ASC");
}

// ---------------------------------------------------------------------------
// Pairs of runs with the directory lock failing.

constexpr int document_count = 10;

// The two documents of each pair are about the same size, so that their runs
// use the intermediate file at about the same time.
constexpr std::pair<int, int> pair_documents[] = {{0, 5}, {1, 2}, {3, 4}, {6, 7}, {8, 9}};

const std::vector<std::string>& results_alone() {
    static const std::vector<std::string> results = [] {
        std::vector<std::string> made;
        for (int k = 0; k < document_count; ++k)
            made.push_back(converted_alone(document(k)));
        return made;
    }();
    return results;
}

struct LockFailure {
    const char* what;
    const char* error; // what the seam fails an exclusive flock with
    bool directories_only;
    // The lock file takes the directory's place: every run converts.
    bool lock_file_serves;
    friend void PrintTo(const LockFailure& c, std::ostream* os) { *os << c.what; }
};

class LockFailurePairs : public ::testing::TestWithParam<LockFailure> {};

// Each run either converts its own document exactly, or ends on the error
// screen; a run that reports success never has another run's text. No
// intermediate file stays after a pair of which both converted.
TEST_P(LockFailurePairs, NeverReportAnotherRunsTextAsItsOwn) {
    const LockFailure& row = GetParam();
    const std::vector<std::string>& expected = results_alone();
    ScratchDirectory shared;
    ASSERT_FALSE(shared.path().empty());
    ProgramOptions options = with_flock_failing(row.error, row.directories_only);
    constexpr int pairs = 30;
    int failed = 0;
    std::ostringstream failures; // each failed run's error and statement, for the record
    for (int p = 0; p < pairs; ++p) {
        auto [first, second] = pair_documents[static_cast<size_t>(p) % std::size(pair_documents)];
        const int documents[2] = {first, second};
        std::string names[2];
        ProgramProcess runs[2];
        for (int i = 0; i < 2; ++i) {
            // Names of their own, so that no earlier pair's result can pass
            // for this pair's.
            names[i] = std::string(i == 0 ? "A" : "B") + std::to_string(100 + p);
            write_file(shared / (names[i] + ".HTM"), document(documents[i]));
        }
        for (int i = 0; i < 2; ++i) {
            runs[i] = start_program(shared.path(), {names[i]}, options);
            ASSERT_GT(runs[i].pid, 0);
        }
        bool both_converted = true;
        for (int i = 0; i < 2; ++i) {
            ProgramResult r = finish_program(runs[i]);
            std::string got = read_file(shared / (names[i] + ".ASC"));
            const std::string& want = expected[static_cast<size_t>(documents[i])];
            std::string what = names[i] + " (document " + std::to_string(documents[i]) + ")";
            if (r.exit_status == 0) {
                const std::string& other = expected[static_cast<size_t>(documents[1 - i])];
                EXPECT_TRUE(got == want) << what << ": the result differs from a run made alone"
                                         << (got == other ? ", it is the other run's result" : "");
                continue;
            }
            both_converted = false;
            ++failed;
            failures << ' ' << r.error_code << '@' << r.error_statement;
            EXPECT_FALSE(row.lock_file_serves) << what << " failed\n" << r.output;
            EXPECT_EQ(r.exit_status, 1) << what << "\n" << r.output;
            EXPECT_GT(r.error_code, 0) << what << ": ended without the error screen\n" << r.output;
        }
        if (both_converted) {
            EXPECT_FALSE(fs::exists(shared / "temp.fil")) << "after pair " << p;
        }
    }
    if (row.lock_file_serves) {
        EXPECT_TRUE(fs::is_regular_file(shared / ".veldo.lock"));
    }
    RecordProperty("failed_runs", failed);
    RecordProperty("failures", failures.str());
}

INSTANTIATE_TEST_SUITE_P(
    LockFailure, LockFailurePairs,
    ::testing::Values(LockFailure{"directory lock EBADF, the lock file serves", "EBADF", true,
                                  true},
                      LockFailure{"no lock at all ENOLCK", "ENOLCK", false, false},
                      LockFailure{"no lock at all EBADF", "EBADF", false, false}),
    [](const auto& row) { return case_name(row.index, row.param.what); });

// ---------------------------------------------------------------------------
// The notice of a wait for another run's lock.

// Whether the run has not ended yet; an ended one is left for
// finish_program to collect.
bool still_running(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

struct LockWait {
    const char* what;
    std::vector<std::string> arguments;
    std::string input;  // the menu's answer
    const char* locked; // what the test holds locked: "." or the lock file
    // The directory's flock fails with EBADF, so the run locks the lock file.
    bool lock_file;
    friend void PrintTo(const LockWait& c, std::ostream* os) { *os << c.what; }
};

class LockWaitShown : public ::testing::TestWithParam<LockWait> {};

// The test holds the lock a run needs: after a second the run says on
// standard error, once, that it waits; once the lock is let go it converts
// as ever.
TEST_P(LockWaitShown, ShownOnceAfterASecondThenTheRunGoesOn) {
    const LockWait& row = GetParam();
    ScratchDirectory dir;
    ScratchDirectory notes;
    ASSERT_FALSE(dir.path().empty());
    ASSERT_FALSE(notes.path().empty());
    const std::string text = document(3);
    write_file(dir / "PAGE.HTM", text);
    if (row.lock_file) write_file(dir / ".veldo.lock", "");
    HeldLock lock(dir / row.locked);
    ASSERT_TRUE(lock.held()) << std::strerror(errno);

    ProgramOptions options = row.lock_file ? with_flock_failing("EBADF", true) : ProgramOptions{};
    options.input = row.input;
    fs::path errors = notes / "errors";
    options.errors_to = errors;
    auto started = std::chrono::steady_clock::now();
    ProgramProcess process = start_program(dir.path(), row.arguments, options);
    ASSERT_GT(process.pid, 0);
    bool shown =
        wait_for([&] { return read_file(errors).find(waiting_line) != std::string::npos; });
    auto seen = std::chrono::steady_clock::now();
    EXPECT_TRUE(shown) << "no notice while the run waited";
    // A second of waiting goes unremarked; a slow machine only makes it later.
    EXPECT_GE(seen - started, 900ms) << "the notice came before a second of waiting";
    EXPECT_TRUE(wait_for([&] { return waits_for_lock(process.pid); }))
        << "the run does not wait for the lock it says it waits for";
    EXPECT_TRUE(still_running(process.pid)) << "the run ended while the lock was held";
    EXPECT_FALSE(fs::exists(dir / "PAGE.ASC")) << "the result was made without the lock";
    lock.release();

    ProgramResult r = finish_program(process);
    std::string notice = read_file(errors);
    EXPECT_EQ(r.exit_status, 0) << r.output << notice;
    EXPECT_TRUE(read_file(dir / "PAGE.ASC") == converted_alone(text))
        << "the result differs from a run made alone";
    EXPECT_EQ(occurrences(notice, waiting_line + "\n"), 1u) << notice;
    size_t at = notice.find(waiting_line);
    EXPECT_TRUE(at == 0 || (at != std::string::npos && notice[at - 1] == '\n'))
        << "the notice is not a line of its own:\n"
        << notice;
    EXPECT_EQ(r.output.find(waiting_line), std::string::npos)
        << "the notice is on standard output:\n"
        << r.output;
    EXPECT_FALSE(fs::exists(dir / "temp.fil"));
    EXPECT_FALSE(fs::exists(dir / "dir.lst"));
}

INSTANTIATE_TEST_SUITE_P(
    LockWait, LockWaitShown,
    ::testing::Values(LockWait{"by name on the directory", {"PAGE"}, "", ".", false},
                      LockWait{"by menu on the directory", {}, "1\n", ".", false},
                      LockWait{"by name on the lock file", {"PAGE"}, "", ".veldo.lock", true}),
    [](const auto& row) { return case_name(row.index, row.param.what); });

// A run that never has to wait says nothing of waiting.
TEST(LockWaitNone, ARunThatNeverWaitsSaysNothingOfIt) {
    ScratchDirectory dir;
    ScratchDirectory notes;
    ASSERT_FALSE(dir.path().empty());
    ASSERT_FALSE(notes.path().empty());
    write_file(dir / "PAGE.HTM", document(3));
    fs::path errors = notes / "errors";
    ProgramOptions options;
    options.errors_to = errors;
    ProgramProcess process = start_program(dir.path(), {"PAGE"}, options);
    ASSERT_GT(process.pid, 0);
    ProgramResult r = finish_program(process);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(read_file(errors).find("Waiting"), std::string::npos) << read_file(errors);
    EXPECT_EQ(r.output.find("Waiting"), std::string::npos) << r.output;
}

std::string without_trailing_blanks(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// On a terminal the notice takes row 25 while the menu's run waits to write
// its listing, and the row is as it was once the wait is over; the menu then
// waits for its user with nothing locked.
TEST(LockWaitInTerminal, NoticeOnRow25ThenTheRowAsItWas) {
    if (tmux_missing()) GTEST_SKIP() << "tmux is not installed";
    ScratchDirectory dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string text = document(3);
    write_file(dir / "PAGE.HTM", text);
    HeldLock lock(dir.path());
    ASSERT_TRUE(lock.held()) << std::strerror(errno);
    TmuxSession tmux;
    tmux.start(std::string("'") + VELDO_BINARY + "'", false, dir.path());
    ASSERT_TRUE(tmux.started());
    auto row = [&](int r) {
        return without_trailing_blanks(tmux.rows()[static_cast<size_t>(r - 1)]);
    };
    ASSERT_TRUE(TmuxSession::wait_for([&] { return row(25) == waiting_line; }))
        << "no notice on row 25: \"" << row(25) << "\"";
    lock.release();
    ASSERT_TRUE(TmuxSession::wait_for([&] {
        return row(22).find("Type .htm NUMBER") != std::string::npos;
    })) << "no menu after the wait";
    EXPECT_EQ(row(25), "") << "row 25 is not as it was before the wait";
    tmux.type("1");
    ASSERT_TRUE(tmux.end_with_keys("x"));
    EXPECT_EQ(tmux.status(), 0);
    EXPECT_TRUE(read_file(dir / "PAGE.ASC") == converted_alone(text))
        << "the result differs from a run made alone";
}

// ---------------------------------------------------------------------------
// A document that shrinks or grows after it was opened.

// Lines of one length, each giving one line of the result, so that where a
// cut falls in the document says which lines of the result come before it.
std::string numbered_lines(size_t first, size_t count) {
    std::string text;
    char line[96];
    for (size_t i = first; i < first + count; ++i) {
        std::snprintf(line, sizeof line,
                      "<p>Line %07zu of a document, <b>bold</b> and some text</p>\r\n", i);
        text += line;
    }
    return text;
}

const size_t line_length = numbered_lines(0, 1).size();

struct SizeChange {
    const char* what;
    size_t lines;
    bool grows; // false: cut to about half, in the middle of a line
    friend void PrintTo(const SizeChange& c, std::ostream* os) { *os << c.what; }
};

class ShrinkingDocument : public ::testing::TestWithParam<SizeChange> {};

// The run opens the document (712) and then waits for the directory's lock
// to create its result (715); meanwhile the test changes the document. Cut
// short, it ends with 62, its result holding the lines converted before the
// end, never the line being read then; grown, it converts.
TEST_P(ShrinkingDocument, CutShortIs62AndGrowingConverts) {
    const SizeChange& row = GetParam();
    ScratchDirectory dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string text = numbered_lines(0, row.lines);
    const std::string added = numbered_lines(row.lines, row.lines / 4);
    const std::string full = converted_alone(text);
    const std::string grown = row.grows ? converted_alone(text + added) : "";
    const size_t result_line = full.size() / row.lines;
    ASSERT_EQ(full.size() % row.lines, 0u) << "a line of the document gives more than one";
    // The cut leaves the whole lines before it and half of the next.
    const size_t whole_lines = row.lines / 2;
    const size_t cut = whole_lines * line_length + line_length / 2;

    write_file(dir / "PAGE.HTM", text);
    HeldLock lock(dir.path());
    ASSERT_TRUE(lock.held()) << std::strerror(errno);
    ProgramProcess process = start_program(dir.path(), {"PAGE"});
    ASSERT_GT(process.pid, 0);
    EXPECT_TRUE(wait_for([&] { return waits_for_lock(process.pid); }))
        << "the run never waited for the directory's lock";
    if (row.grows) {
        std::ofstream(dir / "PAGE.HTM", std::ios::binary | std::ios::app) << added;
    } else {
        ASSERT_EQ(truncate((dir / "PAGE.HTM").c_str(), static_cast<off_t>(cut)), 0)
            << std::strerror(errno);
    }
    lock.release();
    ProgramResult r = finish_program(process);
    std::string result = read_file(dir / "PAGE.ASC");

    if (row.grows) {
        EXPECT_EQ(r.exit_status, 0) << r.output;
        EXPECT_TRUE(result == full || result == grown)
            << "the result is neither the old text's nor the new text's (" << result.size()
            << " bytes)";
        EXPECT_FALSE(fs::exists(dir / "temp.fil"));
        return;
    }
    EXPECT_EQ(r.exit_status, 1) << r.output;
    EXPECT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.error_code, 62) << r.output;
    EXPECT_EQ(r.error_statement, 715) << r.output;
    // Every whole line before the cut, and not the line cut in two.
    EXPECT_EQ(result.size() % result_line, 0u) << "the result ends inside a line";
    EXPECT_LE(result.size(), whole_lines * result_line)
        << "the result holds the line being read when the document ended";
    EXPECT_EQ(result.size(), whole_lines * result_line) << "lines before the cut are missing";
    EXPECT_TRUE(result == full.substr(0, result.size()))
        << "the result is not the start of the full result";
    EXPECT_FALSE(fs::exists(dir / "temp.fil"));
}

INSTANTIATE_TEST_SUITE_P(Shrink, ShrinkingDocument,
                         ::testing::Values(SizeChange{"small line by line cut short", 6400, false},
                                           SizeChange{"large on threads cut short", 48000, false},
                                           SizeChange{"small line by line grows", 6400, true},
                                           SizeChange{"large on threads grows", 48000, true}),
                         [](const auto& row) { return case_name(row.index, row.param.what); });

} // namespace
