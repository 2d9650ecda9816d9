/*
 * Puts small HTML documents on disk, passes their names to convert_document and compares the bytes
 * it leaves behind with the expected ones. The fixture supplies a virtual console and a temporary
 * directory, and its convert() is the route for runs that should complete. Tests of failing runs
 * call convert_document themselves, because a failure can arrive as a thrown RunError or as a
 * returned ending. The names are mostly bare, so the temporary directory has to be the current one
 * while a test runs. The last tests read the progress bar and the Break ending back from the
 * virtual screen.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

#include "convert/convert.h"
#include "state/endings.h"
#include "support/case_name.h"
#include "support/fake_devices.h"
#include "support/run_step.h"
#include "support/temp_dir.h"
#include "text/files.h"
#include "text/interrupts.h"

namespace {

using Lines = std::vector<std::string>;

DocumentNames names(const char* source_name, const char* output_name) {
    return {source_name, output_name, {}};
}

// Has to stay above document_cases, whose initialisers copy it: globals of one source file are
// constructed in the order of their definition.
const std::string dashes(73, '-');

// The cast turns a negative count into a huge one, so n must be zero or more.
std::string rep(int n, char c) {
    return std::string(static_cast<size_t>(n), c);
}

// The bytes of a line file holding `lines`.
std::string crlf(const Lines& lines) {
    // No lines give no bytes at all, while one empty string gives a bare CR LF; the tables rely on
    // that difference.
    std::string bytes;
    for (const std::string& line : lines)
        bytes += line + "\r\n";
    return bytes;
}

class Conversion : public testing::Test {
  protected:
    VirtualConsole console;
    TempDir dir;

    // Converts `source` under the given names and gives the output's bytes.
    std::string convert(const std::string& source, const char* source_name = "PAGE.HTM",
                        const char* output_name = "PAGE.ASC") {
        // The file is lower case while the default source name is upper case, so these runs also
        // depend on the lookup finding the other spelling. The output is read back under exactly
        // the name given.
        dir.write("page.htm", source);
        // An ASSERT_ macro returns without a value and so cannot be used in a function that
        // returns a string; after a failure here the output is still read and compared.
        EXPECT_EQ(convert_document(names(source_name, output_name)).outcome, outcome_completed);
        return dir.read(output_name);
    }
};

struct WrapCase {
    const char* what;
    std::string line;
    Lines written;
};

// A wrap drops the space it happens at, and without a usable space 79 characters are cut off: 200
// become 79, 79 and 42. The last row shows that a rest is treated more strictly than a whole line.
// After "ab" there remain 80 characters, which are still cut at 79, and the X left over is
// dropped.
const WrapCase wrap_cases[] = {
    {"80 characters fit", rep(80, 'a'), {rep(80, 'a')}},
    {"trailing spaces go before the wrap", rep(80, 'a') + "   ", {rep(80, 'a')}},
    {"only space at column 40", rep(39, 'a') + " " + rep(41, 'b'), {rep(39, 'a'), rep(41, 'b')}},
    {"no space: cuts of 79", rep(200, 'a'), {rep(79, 'a'), rep(79, 'a'), rep(42, 'a')}},
    {"space at column 3, then a cut of 79",
     "ab " + rep(97, 'c'),
     {"ab", rep(79, 'c'), rep(18, 'c')}},
    {"space at column 4 is an ordinary wrap point",
     "abc " + rep(96, 'd'),
     {"abc", rep(79, 'd'), rep(17, 'd')}},
    {"a space at column 80 is no wrap point",
     rep(79, 'a') + " " + rep(5, 'b'),
     {rep(79, 'a'), " " + rep(5, 'b')}},
    {"a space at column 2 is no wrap point",
     "a " + rep(83, 'b'),
     {"a " + rep(77, 'b'), rep(6, 'b')}},
    {"the piece keeps a space before the one dropped",
     rep(70, 'a') + "  " + rep(20, 'b'),
     {rep(70, 'a') + " ", rep(20, 'b')}},
    {"a rest of X is not written", "ab " + rep(79, 'c') + "X", {"ab", rep(79, 'c')}},
};

TEST_F(Conversion, WrapsLongLines) {
    std::string words;
    for (int i = 0; i < 40; ++i)
        words += i ? " word" : "word";
    // Fifteen words take 15 * 4 + 14 = 74 characters, so the space at column 75 is the last one
    // usable. The 199 characters lose 75 twice, which leaves 49, or ten words.
    std::string fifteen = words.substr(0, 74);
    std::vector<WrapCase> cases(std::begin(wrap_cases), std::end(wrap_cases));
    cases.push_back(
        {"words wrap at the last space", words, {fifteen, fifteen, words.substr(0, 49)}});
    for (const WrapCase& c : cases) {
        EXPECT_EQ(convert(crlf({c.line})), crlf(c.written)) << c.what;
    }
}

struct DocumentCase {
    const char* what;
    Lines source;
    Lines result;
};

// Dashes act like an empty line on what follows: an empty line after them is swallowed, and a
// second rule adds no empty line of its own. The start of the document does not count as one, so a
// leading rule is preceded by an empty line. A dropped line does not interrupt a run of empty
// ones.
const DocumentCase document_cases[] = {
    {"an empty document gives an empty result", {}, {}},
    {"a run of empty lines gives one", {"a", "", "", "", "b"}, {"a", "", "b"}},
    {"a dropped marker between empty lines",
     {"a", "", "<title>t</title>", "", "b"},
     {"a", "", "b"}},
    {"a rule alone gives an empty line and dashes", {"a", "<hr>", "", "b"}, {"a", "", dashes, "b"}},
    {"after an empty line a rule gives only dashes",
     {"a", "", "<hr>", "", "b"},
     {"a", "", dashes, "b"}},
    {"every rule line gives its dashes", {"<hr>", "<HR>"}, {"", dashes, dashes}},
    {"the dashes follow the text of the line", {"Contents<hr>", "x"}, {"Contents", dashes, "x"}},
    {"a title line with a rule gives nothing", {"<title>T</title><hr>"}, {}},
    {"trailing spaces are trimmed", {"x   ", "   ", "y"}, {"x", "", "y"}},
    {"a body line is an empty line", {"<BODY>", "text"}, {"", "text"}},
    {"a line that filters to X is dropped", {"a", "<b>X</b>", "b"}, {"a", "b"}},
};

TEST_F(Conversion, LimitsBlankLinesAndWritesRules) {
    for (const DocumentCase& c : document_cases) {
        EXPECT_EQ(convert(crlf(c.source)), crlf(c.result)) << c.what;
    }
}

TEST_F(Conversion, ReplacesOldFilesAndLeavesTheSourceAlone) {
    // The last line has no line end, yet the result must have one; the source comparison below
    // would also notice an end added to the document itself.
    std::string source = "<p>one\r\n\r\n\r\ntwo";
    dir.write("PAGE.ASC", "old result\r\n");
    dir.write("temp.fil", "old scratch\r\n");
    EXPECT_EQ(convert(source), "one\r\n\r\ntwo\r\n");
    EXPECT_EQ(dir.read("page.htm"), source);
    EXPECT_FALSE(dir.exists("temp.fil"));
}

struct SameNameCase {
    const char* name;    // source and output alike
    const char* on_disk; // the document, relative to the directory
    const char* output;  // the name the result gets
    const char* written; // where it lands, relative to the directory
};

// GoogleTest finds this through the argument's namespace, so it must stay beside the struct;
// otherwise parameters are printed as raw bytes.
void PrintTo(const SameNameCase& c, std::ostream* out) {
    *out << c.name;
}

// Adds the parameter interface alone, because TestWithParam would bring in a second testing::Test
// base.
class SameName : public Conversion, public testing::WithParamInterface<SameNameCase> {};

// The first letter of the last component, beside the document.
TEST_P(SameName, GivesTheFirstLetter) {
    const SameNameCase& c = GetParam();
    // The dot in the directory name checks that it is not taken for the start of the extension.
    dir.make_directory("docs.v2");
    dir.write(c.on_disk, "<em>a</em>\r\n");
    convert_document(names(c.name, c.name));
    EXPECT_EQ(dir.read(c.written), "_a_\r\n");
    EXPECT_EQ(dir.read(c.on_disk), "<em>a</em>\r\n");
}

INSTANTIATE_TEST_SUITE_P(Names, SameName,
                         testing::Values(SameNameCase{"README.ASC", "README.ASC", "R.ASC", "R.ASC"},
                                         SameNameCase{"DOCS.V2/README.ASC", "docs.v2/README.ASC",
                                                      "DOCS.V2/R.ASC", "docs.v2/R.ASC"},
                                         SameNameCase{"DOCS.V2\\README.ASC", "docs.v2/README.ASC",
                                                      "DOCS.V2\\R.ASC", "docs.v2/R.ASC"}),
                         [](const auto& row) { return case_name(row.index, row.param.name); });

RunError error_of_conversion(const char* source_name, const char* output_name) {
    try {
        convert_document(names(source_name, output_name));
    } catch (const RunError& error) {
        return error;
    }
    // Zeros mean that nothing was thrown, so a run that unexpectedly completes fails the caller's
    // comparison of codes. Exceptions of other types pass through to the test.
    return {0, 0};
}

TEST_F(Conversion, FailuresCarryTheirStatement) {
    // A one-letter name with the result's extension is its own output.
    dir.write("A.ASC", "a\r\n");
    RunError error = error_of_conversion("A.ASC", "A.ASC");
    EXPECT_EQ(error.code, 55);
    EXPECT_EQ(error.statement, 715);
    EXPECT_EQ(dir.read("A.ASC"), "a\r\n");

    error = error_of_conversion("MISSING.HTM", "MISSING.ASC");
    EXPECT_EQ(error.code, 53);
    EXPECT_EQ(error.statement, 712);
    // The source is opened before the output, so a missing source must not leave an empty result
    // behind.
    EXPECT_FALSE(dir.exists("MISSING.ASC"));

    // Only the upper-case form is the empty base name.
    error = error_of_conversion(".htm", ".ASC");
    EXPECT_EQ(error.code, 53);
    EXPECT_EQ(error.statement, 712);
}

TEST_F(Conversion, ALineBeyondTheTextLimitIsError5) {
    // Far longer than the 901 characters used further down: this length throws a RunError, while
    // that one returns an ending.
    dir.write("page.htm", "before\r\n" + rep(40000, 'a') + "\r\n");
    RunError error = error_of_conversion("PAGE.HTM", "PAGE.ASC");
    EXPECT_EQ(error.code, 5);
    EXPECT_EQ(error.statement, 715);
}

TEST_F(Conversion, NeverWritesOverADocumentNamedLikeTheScratchFile) {
    dir.write("temp.fil", "<em>keep</em>\r\n");
    RunError error = error_of_conversion("TEMP.FIL", "TEMP.ASC");
    EXPECT_EQ(error.code, 55);
    // The clash appears at the opening of the scratch file, after the source has been opened under
    // the same name.
    EXPECT_EQ(error.statement, 740);
    EXPECT_EQ(dir.read("temp.fil"), "<em>keep</em>\r\n");
}

TEST_F(Conversion, AnOutputLinkedToTheSourceIsRefused) {
    dir.write("page.htm", "<em>keep</em>\r\n");
    // Fatal on failure, because without the link the conversion would simply succeed and the
    // checks below would mislead.
    ASSERT_EQ(symlink("page.htm", "PAGE.ASC"), 0);
    RunError error = error_of_conversion("PAGE.HTM", "PAGE.ASC");
    EXPECT_EQ(error.code, 55);
    EXPECT_EQ(error.statement, 715);
    EXPECT_EQ(dir.read("page.htm"), "<em>keep</em>\r\n");
}

TEST_F(Conversion, NoNameShowsTheBoxBeforeAnythingElse) {
    // Both forms must return an ending, not throw. The screen is renewed for each, so the box from
    // the first name cannot satisfy the check for the second.
    for (const char* name : {"", ".HTM"}) {
        console_use(console_devices()); // a blank screen
        ClosingEnding ending = convert_document(names(name, ".ASC"));
        EXPECT_EQ(ending.outcome, outcome_error) << "'" << name << "'";
        EXPECT_NE(screen_text(20).find("* *  No filename chosen * *"), std::string::npos);
        EXPECT_EQ(screen_text(22).find("Processing"), std::string::npos); // no progress bar
        EXPECT_FALSE(dir.exists(".ASC"));
    }
}

TEST_F(Conversion, AnOverLongLineEndsTheRunKeepingWhatWasWritten) {
    dir.write("page.htm", crlf({"one", "two", rep(901, 'a'), "three"}));
    EXPECT_EQ(convert_document(names("PAGE.HTM", "PAGE.ASC")).outcome, outcome_error_noted);
    file_close_all(); // what the end of the program does
    EXPECT_EQ(dir.read("PAGE.ASC"), "one\r\ntwo\r\n");
}

// The conversion reads no further once a Break is recorded: the reading
// stops, unwinding the steps and letting go of their locks, and the Break
// ending follows, as the end of the run shows it.
TEST_F(Conversion, BreakEndsALongConversion) {
    VirtualConsole plain(true);
    dir.write("page.htm", crlf({"a", "b"}));
    // Recorded before the conversion starts, so the test needs no timing.
    console_note_break(SIGINT);
    try {
        // The inner try stands for the run's handling of Interrupted, where console_check_break
        // must throw ProgramEnd for the outer one to catch. Both ADD_FAILURE lines mark places
        // that are reached when an expected exception did not come.
        try {
            convert_document(names("PAGE.HTM", "PAGE.ASC"));
            ADD_FAILURE() << "the run went on";
        } catch (const Interrupted&) {
            console_check_break();
        }
        ADD_FAILURE() << "no Break ending";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.status, exit_break);
    }
    EXPECT_TRUE(screen_text(22).ends_with("*Break*")) << screen_text(22);
    EXPECT_EQ(screen_text(23), "Hit any key to return to system");
}

// The progress bar: row 24 blanked, row 22 a green bar naming the document,
// then a dot for every 50 lines.
TEST_F(Conversion, ProgressBarGrowsADotEvery50Lines) {
    // The first element spells out std::pair because the bare braces after it cannot supply a type
    // for deduction.
    for (auto [lines, dots] : {std::pair{49, 0}, {50, 1}, {100, 2}}) {
        console_use(console_devices()); // a blank screen
        console_locate(10, 1);
        // A marker outside the bar's rows, which would vanish if drawing the bar cleared the whole
        // screen.
        console_write("banner stays");
        convert(rep(lines, '\n'));
        EXPECT_EQ(screen_text(22), "   Processing PAGE.HTM..." + rep(dots, '.')) << lines;
        EXPECT_EQ(screen_text(10), "banner stays");
        // Checks the full width, including the cells beyond the text, since the colours must cover
        // the entire row.
        for (int column = 1; column <= 80; ++column) {
            EXPECT_EQ(fg_at(22, column), 14);
            EXPECT_EQ(bg_at(22, column), 2);
            EXPECT_EQ(fg_at(24, column), 1);
            EXPECT_EQ(bg_at(24, column), 0);
        }
        EXPECT_EQ(screen_text(24), "");
    }
}

TEST_F(Conversion, LineCountWrapsAt16Bits) {
    // Lines 1 to 32767 give 655 dots; line 32768 counts as -32768, so the next
    // dot comes at line 32786 (-32750), not at 32800.
    convert(rep(32790, '\n'));
    // 25 characters of text, then 656 dots: 55 on row 22, then rows of 80
    // that scroll, the last one holding 41.
    EXPECT_EQ(screen_text(24), rep(41, '.'));
    // The dots fill 55 + 7 * 80 + 41 = 656 places, leaving the cursor just after the 41st. A count
    // that did not wrap would give 655 dots for 32790 lines, and both the row above and this
    // column would be one short.
    EXPECT_EQ(screen.row, 24);
    EXPECT_EQ(screen.column, 42);
}

} // namespace
