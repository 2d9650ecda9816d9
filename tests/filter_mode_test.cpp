// The filter, `veldo -`, as a real process: the document from standard
// input (a file or a pipe), exactly the bytes of the file's result on
// standard output, nothing on the screen or in the directory; an early end
// with the lines before it, one line on standard error and status 1; a
// reader that goes away ends it at once, quietly, by the broken pipe.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include "support/program_run.h"
#include "text/pipe_size.h"

namespace fs = std::filesystem;

namespace {

std::string fixture(const std::string& name) {
    return read_file(fs::path(VELDO_FIXTURES) / name);
}

// A case's document and its text: a fixture and its result, or bytes given
// here. The files are read when the case runs, not when it is listed.
struct FilterCase {
    const char* name;
    const char* document_file; // a fixture or example, or nullptr
    const char* result_file;   // its result's fixture
    std::string document;      // without a file
    bool through_a_pipe;       // else from a file
    std::string text;          // standard output, without a result file
    int status;
    std::string error; // standard error
    friend void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }
};

const FilterCase filter_cases[] = {
    {"page_from_a_file", "tests/fixtures/page.htm", "PAGE.ASC", "", false, "", 0, ""},
    {"page_through_a_pipe", "tests/fixtures/page.htm", "PAGE.ASC", "", true, "", 0, ""},
    {"odd_bytes_through_a_pipe", "tests/fixtures/bytes.htm", "BYTES.ASC", "", true, "", 0, ""},
    {"sample_from_a_file", "examples/sample.htm", "SAMPLE.ASC", "", false, "", 0, ""},
    {"empty", nullptr, nullptr, "", true, "", 0, ""},
    {"a_line_over_900", nullptr, nullptr,
     "one\r\n\r\n\r\ntwo\r\n" + std::string(901, 'a') + "\r\nthree\r\n", true, "one\r\n\r\ntwo\r\n",
     1, "veldo: line 5 is longer than 900 characters\n"},
    {"a_line_over_the_text_limit", nullptr, nullptr,
     "one\r\n" + std::string(40000, 'b') + "\r\nthree\r\n", false, "one\r\n", 1,
     "veldo: line 2 is longer than 32767 bytes\n"},
};

class FilterMode : public testing::TestWithParam<FilterCase> {};

TEST_P(FilterMode, WritesTheResultsBytesAndNothingElse) {
    const FilterCase& c = GetParam();
    std::string document =
        c.document_file ? read_file(fs::path(VELDO_SOURCE) / c.document_file) : c.document;
    std::string text = c.result_file ? fixture(c.result_file) : c.text;
    ScratchDirectory dir, side;
    write_file(side / "doc.htm", document);
    Tree before = snapshot(dir.path());
    ProgramOptions options;
    options.errors_to = side / "errors.txt";
    if (c.through_a_pipe)
        options.input = document; // fits a pipe's buffer
    else
        options.input_from = side / "doc.htm";
    if (c.through_a_pipe && document.empty()) options.input_later = true; // an empty pipe
    ProgramProcess process = start_program(dir.path(), {"-"}, options);
    ASSERT_GT(process.pid, 0);
    ProgramResult r = finish_program(process);
    EXPECT_EQ(r.exit_status, c.status);
    EXPECT_TRUE(r.output == text) << r.output.size() << " bytes:\n" << r.output;
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << "an escape sequence";
    EXPECT_EQ(read_file(side / "errors.txt"), c.error);
    EXPECT_EQ(tree_differences(before, snapshot(dir.path())), "")
        << "the filter made or changed files in its directory";
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterMode, testing::ValuesIn(filter_cases),
                         [](const auto& row) { return std::string(row.param.name); });

// Nothing is written where the filter runs, so a directory it may not write
// serves as well as any other.
TEST(FilterModeIn, AReadOnlyDirectory) {
    std::string reason = permission_skip_reason();
    if (!reason.empty()) GTEST_SKIP() << "permission test skipped: " << reason;
    ScratchDirectory dir;
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    ProgramOptions options = as_nobody();
    options.input = fixture("page.htm");
    ProgramResult r = run_program_in(dir.path(), {"-"}, options);
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(r.output == fixture("PAGE.ASC"));
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A filter run whose standard input stays open until finish_program.
ProgramProcess start_filter_with_open_input(const ScratchDirectory& dir) {
    ProgramOptions options;
    options.input_later = true;
    return start_program(dir.path(), {"-"}, options);
}

// Writes all of `text` to the run's standard input; whether it could.
bool write_input(ProgramProcess& process, std::string_view text) {
    return write(process.input_fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// `tail -f notes.htm | veldo -`: each line comes out as soon as it is
// complete, while the input stays open.
TEST(FilterModeIn, APipeThatStaysOpenGetsEachLineAtOnce) {
    ScratchDirectory dir;
    ProgramProcess process = start_filter_with_open_input(dir);
    ASSERT_GT(process.pid, 0);
    ASSERT_TRUE(write_input(process, "<p>first line</p>\r\n"));
    EXPECT_TRUE(wait_for_output(process, "first line\r\n"));
    ASSERT_TRUE(write_input(process, "second <em>line</em>\n"));
    EXPECT_TRUE(wait_for_output(process, "second _line_\r\n"));
    ProgramResult r = finish_program(process); // the end of the input
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.output, "first line\r\nsecond _line_\r\n");
}

// The pipes a filter is given are made large, so that the document and its
// text pass in large pieces: by the time its first line is out, both hold
// as much as a process may make them hold.
TEST(FilterModeIn, ThePipesItIsGivenAreMadeLarge) {
    int probe[2];
    ASSERT_EQ(pipe(probe), 0);
    const bool may_grow = fcntl(probe[1], F_SETPIPE_SZ, large_pipe_size) >= large_pipe_size;
    close(probe[0]);
    close(probe[1]);
    if (!may_grow) GTEST_SKIP() << "this process may not make a pipe that large";
    ScratchDirectory dir;
    ProgramProcess process = start_filter_with_open_input(dir);
    ASSERT_GT(process.pid, 0);
    ASSERT_TRUE(write_input(process, "<p>first line</p>\r\n"));
    EXPECT_TRUE(wait_for_output(process, "first line\r\n"));
    EXPECT_EQ(fcntl(process.input_fd, F_GETPIPE_SZ), large_pipe_size);
    EXPECT_EQ(fcntl(process.output_fd, F_GETPIPE_SZ), large_pipe_size);
    EXPECT_EQ(finish_program(process).exit_status, 0);
}

// The same once the input has passed the size from which the conversion
// runs on its threads: a line comes out when it is complete, not when the
// blocks that follow it have come too. The lines before it are all markup,
// which leaves nothing to fill the output pipe meanwhile.
TEST(FilterModeIn, APipeThatStaysOpenGetsEachLineAtOnceOnThreadsToo) {
    ScratchDirectory dir;
    ProgramProcess process = start_filter_with_open_input(dir);
    ASSERT_GT(process.pid, 0);
    std::string markup;
    for (int i = 0; i < 1000; ++i)
        markup += "<TR><TD ALIGN=CENTER></TD><TD></TD></TR>\r\n";
    for (size_t given = 0; given < (3u << 19); given += markup.size())
        ASSERT_TRUE(write_input(process, markup));
    struct Row {
        std::string line, converted;
    } rows[] = {{"a <em>late</em> line\r\n", "a _late_ line\r\n"},
                {"and another\r\n", "and another\r\n"}};
    for (const Row& row : rows) {
        ASSERT_TRUE(write_input(process, row.line));
        EXPECT_TRUE(wait_for_output(process, row.converted)) << row.line;
    }
    ProgramResult r = finish_program(process);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.output, "\r\na _late_ line\r\nand another\r\n");
}

// `veldo - < BIG | head -1`: once the reader has gone, the next write ends
// the run by the broken pipe, with nothing on standard error.
TEST(FilterModeIn, APipeWhoseReaderGoesAway) {
    ScratchDirectory dir, side;
    std::string big;
    for (int i = 0; i < 400000; ++i)
        big +=
            "<p>Line " + std::to_string(i) + " of a long document, with <em>some</em> text</p>\r\n";
    write_file(side / "big.htm", big);
    ProgramOptions options;
    options.input_from = side / "big.htm";
    options.errors_to = side / "errors.txt";
    ProgramProcess process = start_program(dir.path(), {"-"}, options);
    ASSERT_GT(process.pid, 0);
    char first[64];
    ASSERT_GT(read(process.output_fd, first, sizeof first), 0);
    close(process.output_fd);
    process.output_fd = -1;
    auto closed = std::chrono::steady_clock::now();
    ProgramResult r = finish_program(process);
    EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(10));
    EXPECT_EQ(r.signal, SIGPIPE) << "status " << r.exit_status;
    EXPECT_EQ(read_file(side / "errors.txt"), "");
}

} // namespace
