/*
 * Drives the document menu inside the test process, on a virtual console, and checks what it
 * draws, which answers it takes and how it ends. A test first puts files into a fresh temporary
 * directory that is also the current one, then hands the keys to choose(), which runs the banner
 * and the menu and leaves its results in fixture members. Meanwhile the display stores the
 * screens, and prompts() picks out those that waited for an answer.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "console/banner.h"
#include "run/run.h"
#include "select/select.h"
#include "state/endings.h"
#include "support/case_name.h"
#include "support/fake_devices.h"
#include "text/files.h"

namespace {

// Keeps a copy of the screen at every moment the user could read it.
class RecordingDisplay : public Display {
  public:
    std::vector<Screen> shown;
    void show(const Screen& screen) override { shown.push_back(screen); }
};

std::string row_text(const Screen& s, int row) {
    std::string text;
    for (int c = 1; c <= screen_columns; ++c)
        text += static_cast<char>(s.at(row, c).glyph);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// A row holding texts at the given columns.
std::string placed(std::initializer_list<std::pair<int, std::string>> texts) {
    std::string row;
    for (const auto& [column, text] : texts) {
        // Columns must ascend, because resize also shortens: text reaching past the next column
        // would be cut. A first text of 14 characters at column 1 is padded to 20, so the next one
        // starts at index 20, which is column 21.
        row.resize(static_cast<size_t>(column - 1), ' ');
        row += text;
    }
    return row;
}

const char footer_more[] = "    Enter NUMBER of .htm File, OR Press <ENTER> To Continue Listing";
const char prompt_last[] = "    Type .htm NUMBER and hit <ENTER> (ENTER alone quits):";
const char prompt_more[] = "    Type .htm NUMBER and hit <ENTER> (ENTER = next page):";

// Runs the menu in a directory of its own.
class Menu : public ::testing::Test {
  protected:
    VirtualConsole console;
    RecordingDisplay display;
    std::filesystem::path home;
    std::filesystem::path directory;

    void SetUp() override {
        Devices devices = console_devices();
        devices.display = &display;
        console_use(devices);
        // home is read before the assertion that can end SetUp early: gtest calls TearDown even
        // then, and it needs a directory to go back to.
        home = std::filesystem::current_path();
        char pattern[] = "/tmp/veldo-menu-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        std::filesystem::current_path(directory);
    }
    void TearDown() override {
        file_close_all();
        // The process has to leave the directory before it is deleted. Otherwise the
        // current_path() call in the next SetUp would find no current directory and throw.
        std::filesystem::current_path(home);
        std::filesystem::remove_all(directory);
    }

    void make(const std::string& name, const std::string& content = "<P>text\r\n") {
        std::ofstream(directory / name, std::ios::binary) << content;
    }
    // Documents doc001.htm, doc002.HTM, doc003.Htm ...: mixed case, listed
    // in the order of their numbers.
    void make_documents(int n) {
        const char* extensions[] = {"htm", "HTM", "Htm"};
        // The extensions repeat every three files, so 4 is htm again. Zero padding keeps byte
        // order and number order the same, doc009 before doc010, so document n is also menu entry
        // n.
        for (int i = 1; i <= n; ++i) {
            char name[40];
            std::snprintf(name, sizeof name, "doc%03d.%s", i, extensions[(i - 1) % 3]);
            make(name);
        }
    }

    // The menu, under the banner as in a run: its end status after the
    // closing screen (with `outcome` the outcome it showed), or -1 when it
    // returned with a choice (then in `chosen`).
    int choose(const std::string& keys) {
        console.keyboard.type(keys);
        console.keyboard.ended = true;
        try {
            show_banner();
            auto answer = choose_from_menu(listing);
            // The outcome is stored first because finish_run leaves by a ProgramEnd, which the
            // catch below turns into the status. The std::get after this block depends on that: it
            // would throw bad_variant_access for an answer that holds a ClosingEnding.
            if (const ClosingEnding* ending = std::get_if<ClosingEnding>(&answer)) {
                outcome = ending->outcome;
                finish_run(outcome, listing);
            }
            chosen = std::get<MenuChoice>(answer);
        } catch (const ProgramEnd& end) {
            return end.status;
        }
        return -1;
    }
    // choose() resets none of these three, so a second call in the same test starts with the
    // listing of the first, and chosen or outcome keeps its old value when the run ends the other
    // way.
    OwnListing listing;
    MenuChoice chosen;
    Integer outcome = outcome_completed;

    // The screens shown when the prompt waited for an answer.
    std::vector<Screen> prompts() const {
        // The prompt text ends in column 57 and two blanks follow, so an empty answer has the
        // cursor at column 60 with a blank under it. Once a character is echoed there, the screen
        // no longer counts.
        std::vector<Screen> result;
        for (const Screen& s : display.shown)
            if (s.row == 22 && s.column == 60 && s.at(22, 60).glyph == ' ') result.push_back(s);
        return result;
    }

    std::string contents(const Text& name) {
        FileHandle file = file_open_read(name);
        Text line = file_read_line(file);
        file_close(file);
        return line;
    }
};

TEST_F(Menu, OneDocumentScreenRows) {
    make("index.htm");
    make("readme.txt");
    EXPECT_EQ(choose("2\r1\r"), -1);
    EXPECT_EQ(chosen.name, "INDEX.HTM");
    // Entry n sits at index n, so the list has one element more than there are documents.
    ASSERT_EQ(chosen.listed.size(), 2u);
    EXPECT_TRUE(listing.was_written());

    std::vector<Screen> asked = prompts();
    ASSERT_EQ(asked.size(), 2u); // the answer 2 names no entry
    const Screen& s = asked[0];
    EXPECT_EQ(row_text(s, 7), " 1  INDEX.HTM");
    EXPECT_EQ(s.at(7, 2).foreground, 10);
    EXPECT_EQ(s.at(7, 2).background, 0);
    EXPECT_EQ(row_text(s, 8), "");
    EXPECT_EQ(row_text(s, 22), prompt_last);
    EXPECT_EQ(s.at(22, 1).background, 1);
    EXPECT_EQ(s.at(22, 5).foreground, 14);
    EXPECT_EQ(s.at(22, 38).foreground, 10);
    for (int c = 59; c <= 62; ++c)
        EXPECT_EQ(s.at(22, c).background, 5) << c;
    EXPECT_EQ(s.at(22, 63).background, 1);
    EXPECT_EQ(s.at(22, 59).foreground, 11);
    EXPECT_EQ(row_text(s, 24), "");
    EXPECT_EQ(s.at(24, 1).background, 0);

    // The choice blanks row 24 in the prompt bar's colours.
    EXPECT_EQ(screen_text(24), "");
    EXPECT_EQ(bg_at(24, 1), 1);
    EXPECT_EQ(bg_at(24, 80), 1);
    EXPECT_EQ(screen_text(22), std::string(prompt_last) + "  1");
}

// Entries run down before they run across: entry n stands on row 7 + (n - 1) % 15 and starts at
// column 1 + 20 * ((n - 1) / 15). For 60 that is row 21, column 61, the last place on the page.
TEST_F(Menu, FourColumnsOfFifteen) {
    make_documents(60);
    EXPECT_EQ(choose("60\r"), -1);
    EXPECT_EQ(chosen.name, "DOC060.HTM");
    const Screen s = prompts().at(0);
    EXPECT_EQ(row_text(s, 7), placed({{1, " 1  DOC001.HTM"},
                                      {21, " 16  DOC016.HTM"},
                                      {41, " 31  DOC031.HTM"},
                                      {61, " 46  DOC046.HTM"}}));
    EXPECT_EQ(row_text(s, 21), placed({{1, " 15  DOC015.HTM"},
                                       {21, " 30  DOC030.HTM"},
                                       {41, " 45  DOC045.HTM"},
                                       {61, " 60  DOC060.HTM"}}));
    EXPECT_EQ(row_text(s, 23), "");
}

TEST_F(Menu, NoDocumentEndsWithTheMessage) {
    make("readme.txt");
    std::filesystem::create_directory(directory / "sub");
    EXPECT_EQ(choose(""), exit_failed);
    EXPECT_EQ(outcome, outcome_error);
    bool message = false;
    // The recorded screens are all searched, as the message need not be on the last one. Ten
    // blanks put its text at column 11.
    for (const Screen& s : display.shown)
        message = message || row_text(s, 8) == std::string(10, ' ') +
                                                   "   No .htm files were found in this directory.";
    EXPECT_TRUE(message);
    EXPECT_FALSE(console.speaker.events.empty()); // the chime
    EXPECT_FALSE(std::filesystem::exists(directory / "dir.lst"));
}

// Every answer rule, on a menu of five documents (or of three pages). An
// answer that names no entry brings the prompt back, where 5 then chooses the
// fifth; on the first of several pages an empty answer shows the next one,
// where 5 chooses too.
struct AnswerCase {
    const char* answer;
    int status; // -1: a choice was made
    int chosen;
    int documents = 5;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of AnswerCase.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << quoted_bytes(c.answer) << " of " << c.documents;
}

class MenuAnswer : public Menu, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(MenuAnswer, FollowsTheRules) {
    const AnswerCase& c = GetParam();
    make_documents(c.documents);
    int status = choose(std::string(c.answer) + "\r5\r");
    EXPECT_EQ(status, c.status);
    if (c.status == -1) {
        EXPECT_EQ(chosen.name, chosen.listed.at(static_cast<size_t>(c.chosen)));
        // Two prompts mean that the answer itself did not choose: 6 brings the prompt back and 5
        // is taken at the second. Typing 5 directly needs one prompt, hence the extra test on the
        // text.
        EXPECT_EQ(prompts().size(), c.chosen == 5 && std::string(c.answer) != "5" ? 2u : 1u);
    } else if (c.status == exit_quit) {
        EXPECT_EQ(outcome, outcome_quit);
        EXPECT_FALSE(std::filesystem::exists(directory / "dir.lst"));
    }
}

// Halves go to the even neighbour: 2.5 chooses 2, 3.5 chooses 4. Digits at the start are enough,
// so 3abc chooses 3. Quitting takes an empty answer on the last page or a bare lower case q; Q, or
// q with a blank after it, brings the prompt back.
INSTANTIATE_TEST_SUITE_P(
    Answers, MenuAnswer,
    ::testing::Values(AnswerCase{"", exit_quit, 0}, AnswerCase{"q", exit_quit, 0},
                      AnswerCase{"Q", -1, 5}, AnswerCase{"q ", -1, 5}, AnswerCase{"1", -1, 1},
                      AnswerCase{"5", -1, 5}, AnswerCase{" 3", -1, 3}, AnswerCase{"3abc", -1, 3},
                      AnswerCase{"2.5", -1, 2}, AnswerCase{"3.5", -1, 4}, AnswerCase{"&H2", -1, 2},
                      AnswerCase{"2%", -1, 2}, AnswerCase{"0", -1, 5}, AnswerCase{"-1", -1, 5},
                      AnswerCase{"6", -1, 5}, AnswerCase{"abc", -1, 5}, AnswerCase{"40000", -1, 5},
                      AnswerCase{"1E400", -1, 5}, AnswerCase{"-1E400", -1, 5},
                      AnswerCase{"7.5%", -1, 5}, AnswerCase{"%", -1, 5},
                      AnswerCase{"\x03", exit_break, 0},
                      // Any listed number is taken on any page.
                      AnswerCase{"70", -1, 70, 150}, AnswerCase{"150", -1, 150, 150},
                      AnswerCase{"151", -1, 5, 150}, AnswerCase{"", -1, 5, 150},
                      AnswerCase{"q", exit_quit, 0, 150}),
    [](const auto& row) {
        return case_name(row.index, std::string(row.param.answer) + " of " +
                                        std::to_string(row.param.documents));
    });

TEST_F(Menu, LongAnswerRedrawsTheScreen) {
    make_documents(3);
    EXPECT_EQ(choose(std::string(200, 'x') + "\r2\r"), -1);
    EXPECT_EQ(chosen.name, "DOC002.HTM");
    std::vector<Screen> asked = prompts();
    ASSERT_EQ(asked.size(), 2u);
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(row_text(asked[1], row), row_text(asked[0], row)) << row;
}

// More than sixty documents: pages of sixty, the prompt waiting between them.
TEST_F(Menu, PagesOfSixty) {
    make_documents(150);
    // 151 names no document; an empty answer moves on.
    EXPECT_EQ(choose("151\r\r\r150\r"), -1);
    EXPECT_EQ(chosen.name, "DOC150.HTM");
    EXPECT_EQ(chosen.listed.size(), 151u);
    std::vector<Screen> asked = prompts();
    // 151 repeats page one, and the two empty answers lead to pages two and three: asked[0] and
    // asked[1] are page one, asked[2] is page two, asked[3] the last.
    ASSERT_EQ(asked.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        const Screen& s = asked[i];
        EXPECT_EQ(row_text(s, 24), footer_more) << i;
        EXPECT_EQ(row_text(s, 22), prompt_more) << i;
    }
    EXPECT_EQ(row_text(asked[0], 7).substr(0, 14), " 1  DOC001.HTM");
    EXPECT_EQ(row_text(asked[2], 7).substr(0, 15), " 61  DOC061.HTM");
    EXPECT_EQ(row_text(asked[2], 21).substr(60), " 120  DOC120.HTM");
    const Screen& last = asked[3];
    EXPECT_EQ(row_text(last, 7), placed({{1, " 121  DOC121.HTM"}, {21, " 136  DOC136.HTM"}}));
    EXPECT_EQ(row_text(last, 21), placed({{1, " 135  DOC135.HTM"}, {21, " 150  DOC150.HTM"}}));
    EXPECT_EQ(row_text(last, 22), prompt_last);
    EXPECT_EQ(row_text(last, 24), "");
    EXPECT_EQ(row_text(last, 23), "");
}

TEST_F(Menu, BetweenPagesANumberShownSoFarChoosesAndQQuits) {
    make_documents(61);
    EXPECT_EQ(choose("60\r"), -1);
    EXPECT_EQ(chosen.name, "DOC060.HTM");
    // The list already holds all 61 documents although the first page showed sixty.
    EXPECT_EQ(chosen.listed.size(), 62u);
    EXPECT_EQ(choose("q\r"), exit_quit);
    EXPECT_EQ(outcome, outcome_quit);
    EXPECT_FALSE(std::filesystem::exists(directory / "dir.lst"));
}

// Every document is offered under a name that opens it, whatever its
// spelling; a directory with the extension counts as a document too.
TEST_F(Menu, EveryDocumentOpensUnderItsListedName) {
    // In byte order, the listing's order.
    const std::vector<std::string> names = {
        "INDEX.HTM", "Notes.Htm",         "X.HTM",         "caf\xc3\xa9.htm", "ctl\x01name.htm",
        "index.htm", "my long page.html", "new\nline.htm", "page.html",       "report.v2.htm"};
    // Each file holds its own menu number, so that reading it back through a listed name proves
    // which file was opened. X.HTM is left out because it is made as a directory below.
    for (size_t k = 0; k < names.size(); ++k)
        if (names[k] != "X.HTM") make(names[k], "document " + std::to_string(k + 1));
    make("readme.txt");
    std::filesystem::create_directory(directory / "X.HTM");

    EXPECT_EQ(choose("1\r"), -1);
    ASSERT_EQ(chosen.listed.size(), names.size() + 1);
    std::vector<Text> listed = chosen.listed;
    EXPECT_EQ(listed[1], "INDEX.HTM");
    EXPECT_EQ(listed[2], "NOTES.HTM");
    EXPECT_EQ(listed[3], "X.HTM");
    for (size_t k = 1; k <= names.size(); ++k) {
        for (char c : listed[k])
            EXPECT_GE(static_cast<unsigned char>(c), 32) << listed[k];
        if (k != 3) {
            EXPECT_EQ(contents(listed[k]), "document " + std::to_string(k)) << listed[k];
        }
    }
    EXPECT_NE(listed[6].find('~'), std::string::npos); // index.htm beside INDEX.HTM
}

TEST_F(Menu, ListingIsNeverWrittenThroughALink) {
    make("index.htm");
    make("target", "keep");
    // The link is relative and so points to the target beside it. An ordinary open for writing
    // would follow it and empty that file, which is why the content is compared at the end as well
    // as the error.
    std::filesystem::create_symlink("target", directory / "dir.lst");
    try {
        choose("1\r");
        ADD_FAILURE();
    } catch (const RunError& error) {
        EXPECT_EQ(error.code, 75);
        EXPECT_EQ(error.statement, 600);
    }
    EXPECT_EQ(contents("target"), "keep");
}

} // namespace
