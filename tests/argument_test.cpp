/*
 * Checks how command-line arguments become the names of the document and its result. Each row of a
 * table goes through parse_argument, which answers with either DocumentNames or a ClosingEnding,
 * and the two names are compared with the row's. Separate tests cover the joining of the arguments
 * into one upper-case tail and the ending that two words give.
 */
#include <gtest/gtest.h>

#include "select/select.h"
#include "state/endings.h"
#include "support/case_name.h"
#include "support/fake_devices.h"

namespace {

struct NameCase {
    std::vector<std::string> arguments;
    const char* source;
    const char* output;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NameCase; it shows the row's arguments when a case fails.
void PrintTo(const NameCase& c, std::ostream* out) {
    for (const std::string& argument : c.arguments)
        *out << quoted_bytes(argument) << " ";
}

class ArgumentNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ArgumentNames, GiveTheSourceAndOutputNames) {
    VirtualConsole console(true);
    OwnListing listing;
    auto answer = parse_argument(GetParam().arguments, listing);
    // Stops the case here on a refusal, since std::get for the alternative not held would throw.
    ASSERT_TRUE(std::holds_alternative<DocumentNames>(answer));
    EXPECT_EQ(std::get<DocumentNames>(answer).source_name, GetParam().source);
    EXPECT_EQ(std::get<DocumentNames>(answer).output_name, GetParam().output);
}

// A last component without a dot gains .HTM, and one with a dot is kept as it is, even "README.".
// The result's name cuts that component at its first dot, not its last, so "a.b\c/d.e.f" gives
// D.ASC beside the document. Every row needs at least one argument, because the case name is made
// from front().
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentNames,
    ::testing::Values(NameCase{{"index"}, "INDEX.HTM", "INDEX.ASC"},
                      NameCase{{"  Page.htm  "}, "PAGE.HTM", "PAGE.ASC"},
                      NameCase{{"A.B.C"}, "A.B.C", "A.ASC"},
                      NameCase{{"README."}, "README.", "README.ASC"},
                      NameCase{{"docs\\page"}, "DOCS\\PAGE.HTM", "DOCS\\PAGE.ASC"},
                      // In a name with a directory only the last component
                      // counts; the result goes beside the document.
                      NameCase{{"..\\PAGE.HTM"}, "..\\PAGE.HTM", "..\\PAGE.ASC"},
                      NameCase{{"./page.htm"}, "./PAGE.HTM", "./PAGE.ASC"},
                      NameCase{{"site.v2/page"}, "SITE.V2/PAGE.HTM", "SITE.V2/PAGE.ASC"},
                      NameCase{{"../x/page.htm"}, "../X/PAGE.HTM", "../X/PAGE.ASC"},
                      NameCase{{"a.b\\c/d.e.f"}, "A.B\\C/D.E.F", "A.B\\C/D.ASC"},
                      NameCase{{"v1.0/.htm"}, "V1.0/.HTM", "V1.0/.ASC"},
                      // Ending in a separator: an empty last component.
                      NameCase{{"docs.v2/"}, "DOCS.V2/.HTM", "DOCS.V2/.ASC"},
                      // A drive letter is no separator; the file layer refuses it.
                      NameCase{{"c:page"}, "C:PAGE.HTM", "C:PAGE.ASC"},
                      NameCase{
                          {"c:\\old.v1\\page"}, "C:\\OLD.V1\\PAGE.HTM", "C:\\OLD.V1\\PAGE.ASC"},
                      NameCase{{"x.asc"}, "X.ASC", "X.ASC"}, NameCase{{".htm"}, ".HTM", ".ASC"},
                      // A tab is no space: it stays inside the name.
                      NameCase{{"a\tb"}, "A\tB.HTM", "A\tB.ASC"},
                      // Only a to z are raised; bytes above 127 keep their case.
                      NameCase{{"caf\xe9"}, "CAF\xe9.HTM", "CAF\xe9.ASC"}),
    [](const auto& row) { return case_name(row.index, row.param.arguments.front()); });

TEST(CommandTail, JoinsArgumentsAndStopsAtACarriageReturn) {
    // Leading spaces go and one space joins the arguments. The carriage return ends the whole
    // tail, not just its own argument: "three" and "four" are both lost.
    EXPECT_EQ(command_tail({"  one", "two\rthree", "four"}), "ONE TWO");
    EXPECT_EQ(command_tail({"tail  "}), "TAIL  "); // trailing spaces remain
}

TEST(ArgumentRefusal, TwoWordsEndTheRunWithOutcomeError) {
    VirtualConsole console(true);
    OwnListing listing;
    auto answer = parse_argument({"page", "other"}, listing);
    ASSERT_TRUE(std::holds_alternative<ClosingEnding>(answer));
    EXPECT_EQ(std::get<ClosingEnding>(answer).outcome, outcome_error);
    EXPECT_EQ(finish_status(std::get<ClosingEnding>(answer).outcome), exit_failed);
}

} // namespace
