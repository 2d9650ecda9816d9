// Runs the built program as a user would, in a scratch directory, with its
// output going to a pipe (plain mode) and nothing on its input.
#include <gtest/gtest.h>

#include <string>

#include "support/case_name.h"
#include "support/program_run.h"

namespace {

std::string fixture(const std::string& name) {
    return read_file(std::string(VELDO_FIXTURES) + "/" + name);
}

struct ConvertCase {
    const char* source;   // in the fixtures
    const char* argument; // as typed
    const char* output;   // written by the program
    const char* expected; // in the fixtures
};

void PrintTo(const ConvertCase& c, std::ostream* out) {
    *out << c.argument << " gives " << c.output;
}

class EndToEnd : public testing::TestWithParam<ConvertCase> {};

TEST_P(EndToEnd, ConvertsByteForByte) {
    const ConvertCase& c = GetParam();
    TempDir dir;
    std::string source = fixture(c.source);
    ASSERT_FALSE(source.empty()) << c.source;
    std::string on_disk = c.source;
    on_disk = on_disk.substr(on_disk.rfind('/') + 1);
    dir.write(on_disk, source);

    ProgramResult ending = run_program_in(dir.path(), {c.argument});
    EXPECT_EQ(ending.exit_status, 0) << ending.output;
    EXPECT_EQ(dir.read(c.output), fixture(c.expected));
    EXPECT_EQ(dir.read(on_disk), source);
    EXPECT_FALSE(dir.exists("temp.fil"));
    EXPECT_EQ(ending.output.find('\x1b'), std::string::npos) << "escape sequence in plain mode";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EndToEnd,
                         testing::Values(
                             // Every construct of the filter, found by its name in upper case.
                             ConvertCase{"page.htm", "page", "PAGE.ASC", "PAGE.ASC"},
                             // CR, LF and CR LF line ends, NUL, control bytes, bytes above 127,
                             // a last line without its end and data after Ctrl-Z.
                             ConvertCase{"bytes.htm", "Bytes.htm", "BYTES.ASC", "BYTES.ASC"},
                             // The README's first command on the bundled example.
                             ConvertCase{"../../examples/sample.htm", "sample", "SAMPLE.ASC",
                                         "SAMPLE.ASC"}),
                         [](const auto& row) { return case_name(row.index, row.param.argument); });

TEST(EndToEndFailures, EndWithStatusOneAndKeepWhatWasWritten) {
    TempDir dir;
    std::string long_document = "before\r\n" + std::string(901, 'a') + "\r\nafter\r\n";
    dir.write("long.htm", long_document);
    ProgramResult ending = run_program_in(dir.path(), {"long"});
    EXPECT_EQ(ending.exit_status, 1);
    EXPECT_EQ(dir.read("LONG.ASC"), "before\r\n");
    EXPECT_EQ(dir.read("long.htm"), long_document);

    // The error screen names the error and the step it came from.
    ending = run_program_in(dir.path(), {"missing"});
    EXPECT_EQ(ending.exit_status, 1);
    EXPECT_EQ(ending.error_code, 53) << ending.output;
    EXPECT_EQ(ending.error_statement, 712) << ending.output;
    EXPECT_FALSE(dir.exists("MISSING.ASC"));

    ending = run_program_in(dir.path(), {"nowhere/page"});
    EXPECT_EQ(ending.exit_status, 1);
    EXPECT_EQ(ending.error_code, 76) << ending.output;
    EXPECT_EQ(ending.error_statement, 712) << ending.output;

    ending = run_program_in(dir.path(), {".htm"}); // no name before the extension
    EXPECT_EQ(ending.exit_status, 1);
    EXPECT_FALSE(dir.exists(".ASC"));
}

} // namespace
