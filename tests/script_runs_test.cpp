// The program run the way scripts run it: documents named with a directory
// (as a loop over ./*.htm or site.v2/*.htm gives them), and a menu answered
// from standard input.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

std::string fixture(const std::string& name) {
    return read_file(fs::path(VELDO_FIXTURES) / name);
}

struct BesideCase {
    const char* name;
    const char* document; // where the document lies, relative to the scratch directory
    const char* working;  // the run's directory, relative to it
    const char* argument; // as typed
    const char* result;   // where the result must land, relative to it
    friend void PrintTo(const BesideCase& c, std::ostream* os) { *os << c.name; }
};

class ResultBesideTheDocument : public ::testing::TestWithParam<BesideCase> {};

TEST_P(ResultBesideTheDocument, WithTheBytesOfAPlainRun) {
    const BesideCase& c = GetParam();
    ScratchDirectory dir;
    fs::create_directories(dir / c.working);
    fs::create_directories((dir / c.document).parent_path());
    std::string document = fixture("page.htm");
    write_file(dir / c.document, document);
    Tree before = snapshot(dir.path());

    ProgramResult r = run_program_in(dir / c.working, {c.argument});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(read_file(dir / c.result), fixture("PAGE.ASC"));
    // Nothing else changes: no stray result, no scratch file left anywhere.
    EXPECT_EQ(tree_differences(before, snapshot(dir.path()), {c.result}), "");
}

INSTANTIATE_TEST_SUITE_P(
    Names, ResultBesideTheDocument,
    ::testing::Values(
        BesideCase{"DotSlash", "page.htm", ".", "./page.htm", "PAGE.ASC"},
        BesideCase{"DottedDirectory", "sub.dir/page.htm", ".", "sub.dir/page", "sub.dir/PAGE.ASC"},
        BesideCase{"FromAnotherDirectory", "x/page.htm", "work", "../x/page.htm", "x/PAGE.ASC"},
        BesideCase{"BackslashesAndDots", "v1.0/x/page.htm", "work", "..\\V1.0\\X\\PAGE.HTM",
                   "v1.0/x/PAGE.ASC"}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain-mode menu of more than one page takes a number from a later page
// at the first prompt.
TEST(MenuFromAScript, ANumberOfALaterPageConverts) {
    ScratchDirectory dir;
    for (int i = 1; i <= 100; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "doc%03d.htm", i);
        write_file(dir / name, "<p>document " + std::to_string(i) + "\r\n");
    }
    Tree before = snapshot(dir.path());
    ProgramOptions options;
    options.input = "70\n";
    ProgramResult r = run_program_in(dir.path(), {}, options);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(read_file(dir / "DOC070.ASC"), "document 70\r\n");
    EXPECT_EQ(tree_differences(before, snapshot(dir.path()), {"DOC070.ASC"}), "");
}

} // namespace
