// The result lands on the right file, and only on it: a document chosen by
// its short alias gets the result name of its real file name and never
// writes a file that an alias happens to lead to; the result is a new file
// renamed over the old one, with the old one's permission bits, refused
// before anything is written when this user may not replace it; the menu
// converts the file it showed; and a run killed at any moment leaves under
// the result's name the old result, the first pass's text so far, or the
// finished result.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* prompt = "Type .htm NUMBER";

// The menu's entries as the output shows them before its prompt: each
// listed name with its number.
std::map<std::string, int> menu_entries(const std::string& output) {
    std::string shown = output.substr(0, output.find(prompt));
    static const std::regex entry("([0-9]+)  ([^ \r\n]+)");
    std::map<std::string, int> entries;
    for (auto it = std::sregex_iterator(shown.begin(), shown.end(), entry);
         it != std::sregex_iterator(); ++it)
        entries[(*it)[2]] = std::stoi((*it)[1]);
    return entries;
}

// Starts the menu in `dir` and waits for its prompt; false (with the
// failure recorded) when the prompt never came.
bool start_menu(const fs::path& dir, ProgramProcess& process) {
    ProgramOptions later;
    later.input_later = true;
    process = start_program(dir, {}, later);
    if (process.pid > 0 && wait_for_output(process, prompt)) return true;
    ADD_FAILURE() << "the menu never asked:\n" << process.output;
    return false;
}

// Answers a waiting menu with the number of the entry listed as `listed`;
// false (with the failure recorded) when no entry is listed so.
bool choose(ProgramProcess& process, const std::string& listed) {
    std::map<std::string, int> entries = menu_entries(process.output);
    auto it = entries.find(listed);
    if (it == entries.end()) {
        ADD_FAILURE() << listed << " is not listed:\n" << process.output;
        return false;
    }
    EXPECT_TRUE(give_input(process, std::to_string(it->second) + "\n"));
    return true;
}

// Runs the menu in `dir` and chooses the entry listed as `listed`.
ProgramResult run_menu_choosing(const fs::path& dir, const std::string& listed) {
    ProgramProcess process;
    if (start_menu(dir, process)) choose(process, listed);
    return finish_program(process);
}

// The names in a directory, hidden ones as well.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

std::string octal(unsigned mode) {
    char text[16];
    std::snprintf(text, sizeof text, "0%o", mode);
    return text;
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

#define SKIP_UNLESS_PERMISSIONS_MEAN_SOMETHING()                                                   \
    do {                                                                                           \
        std::string reason = permission_skip_reason();                                             \
        if (!reason.empty()) GTEST_SKIP() << "permission test skipped: " << reason;                \
    } while (0)

// ---------------------------------------------------------------------------
// Documents with long names, chosen by the menu (which lists them by their
// alias), by the alias typed as the menu shows it, and by their real name.
// Beside each lies a file of the user's whose alias is the one a result
// named from the document's alias would get (CHAPTE~1.HTM would give
// CHAPTE~1.ASC, which is chapter10-notes.asc): it keeps its bytes, and the
// result is named from the real name however the document was chosen.

const std::string aliased_document = "<p>The <em>real</em> document</p>\r\n";
const std::string aliased_result = "The _real_ document\r\n";
const std::string neighbour_text = "The user's own notes, not a result\r\n";

struct AliasedDocument {
    const char* name;
    const char* file;      // the document's real name
    const char* alias;     // as the menu lists it
    const char* result;    // the result's name, formed from the real name
    const char* neighbour; // the user's file that answers to the alias of a result named by alias
    friend void PrintTo(const AliasedDocument& c, std::ostream* os) { *os << c.name; }
};

enum class Way { menu, alias, real_name };

std::string way_name(Way way) {
    return way == Way::menu ? "ByMenu" : way == Way::alias ? "ByAlias" : "ByRealName";
}

class AliasedDocumentResult : public ::testing::TestWithParam<std::tuple<AliasedDocument, Way>> {};

TEST_P(AliasedDocumentResult, IsNamedFromTheRealNameAndWritesNoOtherFile) {
    auto [c, way] = GetParam();
    ScratchDirectory dir;
    ASSERT_FALSE(dir.path().empty());
    write_file(dir / c.file, aliased_document);
    write_file(dir / c.neighbour, neighbour_text);
    write_file(dir / "index.htm", "<p>Another document</p>\r\n");
    write_file(dir / "keep.txt", "kept as it is\r\n");
    Tree before = snapshot(dir.path());

    ProgramResult r;
    switch (way) {
    case Way::menu: r = run_menu_choosing(dir.path(), c.alias); break;
    case Way::alias: {
        // As a user types it: lower case, without the extension.
        std::string alias = c.alias;
        r = run_program_in(dir.path(), {lower(alias.substr(0, alias.find('.')))});
        break;
    }
    case Way::real_name: r = run_program_in(dir.path(), {c.file}); break;
    }
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(read_file(dir / c.result), aliased_result);
    // The user's files keep their bytes, nothing is made under an alias's
    // name, and no listing or scratch file is left.
    EXPECT_EQ(tree_differences(before, snapshot(dir.path()), {c.result}), "");
}

INSTANTIATE_TEST_SUITE_P(
    RightFile, AliasedDocumentResult,
    ::testing::Combine(
        ::testing::Values(AliasedDocument{"LongName", "chapter10.htm", "CHAPTE~1.HTM",
                                          "CHAPTER10.ASC", "chapter10-notes.asc"},
                          AliasedDocument{"Hyphenated", "project-plan.htm", "PROJEC~1.HTM",
                                          "PROJECT-PLAN.ASC", "project-budget.ascii"},
                          // The result's name ends at the first dot.
                          AliasedDocument{"SeveralDots", "my.long.page.htm", "MYLONG~1.HTM",
                                          "MY.ASC", "mylong-summary.asc"}),
        ::testing::Values(Way::menu, Way::alias, Way::real_name)),
    [](const auto& row) {
        return std::string(std::get<0>(row.param).name) + way_name(std::get<1>(row.param));
    });

// ---------------------------------------------------------------------------
// The result is made afresh and renamed over the old one.

const std::string page_document = "<p>First <em>line</em></p>\r\nSecond line\r\n";
const std::string page_result = "First _line_\r\nSecond line\r\n";

class RightFileFresh : public ::testing::Test {
  protected:
    ScratchDirectory dir;

    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        write_file(dir / "PAGE.HTM", page_document);
    }
};

// An old result that is a hard link: its other name keeps its bytes.
TEST_F(RightFileFresh, HardLinkedOldResultLeavesItsOtherNameAlone) {
    write_file(dir / "keep.txt", "the user's own text\r\n");
    fs::create_hard_link(dir / "keep.txt", dir / "PAGE.ASC");
    Tree before = snapshot(dir.path());
    ProgramResult r = run_program_in(dir.path(), {"PAGE"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(read_file(dir / "PAGE.ASC"), page_result);
    EXPECT_EQ(read_file(dir / "keep.txt"), "the user's own text\r\n");
    EXPECT_EQ(fs::hard_link_count(dir / "keep.txt"), 1u);
    EXPECT_EQ(tree_differences(before, snapshot(dir.path()), {"PAGE.ASC"}), "");
}

// The result goes to its name by a link of the open file: by its
// descriptor, or, where the kernel keeps that to privileged processes, by
// its entry in /proc. Either way the old result is replaced and no file is
// left beside it.
TEST_F(RightFileFresh, TheResultIsLinkedByItsDescriptorOrThroughProc) {
    for (bool through_proc : {false, true}) {
        SCOPED_TRACE(through_proc ? "through /proc" : "by descriptor");
        write_file(dir / "PAGE.ASC", "the old result\r\n");
        ProgramResult r =
            run_program_in(dir.path(), {"PAGE"},
                           through_proc ? with_link_by_descriptor_failing() : ProgramOptions{});
        EXPECT_EQ(r.exit_status, 0) << r.output;
        EXPECT_EQ(read_file(dir / "PAGE.ASC"), page_result);
        EXPECT_EQ(names_in(dir.path()).size(), 2u) << "no other file left beside the result";
    }
}

// A file that a killed run left on its way to a result, under a name of its
// own, goes with the next run there; one of a run still going stays.
TEST_F(RightFileFresh, FilesLeftByADeadRunAreRemovedAndThoseOfALiveOneStay) {
    pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) _exit(0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    std::string left = ".veldo-" + std::to_string(dead) + "-2";
    std::string live = ".veldo-" + std::to_string(getpid()) + "-1";
    write_file(dir / left, page_result);
    write_file(dir / live, "");
    write_file(dir / ".veldo-notes", "the user's own\r\n");
    ProgramResult r = run_program_in(dir.path(), {"PAGE"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_FALSE(fs::exists(dir / left));
    EXPECT_TRUE(fs::exists(dir / live));
    EXPECT_EQ(read_file(dir / ".veldo-notes"), "the user's own\r\n");
}

// The new result gets the permission bits of the file it replaces, whatever
// the umask; with none to replace, those a new file gets.
struct ModeCase {
    const char* name;
    int old_mode; // -1: no old result
    friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }
};

class ResultModeKept : public RightFileFresh, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ResultModeKept, IsTheOldResultsMode) {
    unsigned expected = 0;
    if (GetParam().old_mode >= 0) {
        write_file(dir / "PAGE.ASC", "an older result\r\n");
        expected = static_cast<unsigned>(GetParam().old_mode);
        ASSERT_EQ(chmod((dir / "PAGE.ASC").c_str(), static_cast<mode_t>(expected)), 0);
    } else {
        mode_t mask = umask(0);
        umask(mask);
        expected = 0666u & ~static_cast<unsigned>(mask);
    }
    ProgramResult r = run_program_in(dir.path(), {"PAGE"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(read_file(dir / "PAGE.ASC"), page_result);
    struct stat st;
    ASSERT_EQ(stat((dir / "PAGE.ASC").c_str(), &st), 0);
    EXPECT_EQ(octal(st.st_mode & 07777), octal(expected));
    EXPECT_EQ(names_in(dir.path()).size(), 2u) << "only the document and its result";
}

INSTANTIATE_TEST_SUITE_P(RightFile, ResultModeKept,
                         ::testing::Values(ModeCase{"Private", 0600},
                                           ModeCase{"GroupReadable", 0640},
                                           // More than the umask lets a new file have.
                                           ModeCase{"WritableByAll", 0666},
                                           ModeCase{"NoOldResult", -1}),
                         [](const auto& row) { return std::string(row.param.name); });

// An old result this user may write but not replace is refused at once
// (75 at 715): it keeps its bytes and its owner, and no new file is left
// beside it.
struct ReplaceRefusal {
    const char* name;
    mode_t directory_mode;
    uid_t result_owner;
    friend void PrintTo(const ReplaceRefusal& c, std::ostream* os) { *os << c.name; }
};

class ResultReplaceRefused : public RightFileFresh,
                             public ::testing::WithParamInterface<ReplaceRefusal> {};

TEST_P(ResultReplaceRefused, Is75At715WithNothingWritten) {
    SKIP_UNLESS_PERMISSIONS_MEAN_SOMETHING();
    const ReplaceRefusal& c = GetParam();
    fs::path result = dir / "PAGE.ASC";
    write_file(result, "");
    if (chown(result.c_str(), c.result_owner, c.result_owner) != 0)
        GTEST_SKIP() << "cannot give a file to another user here";
    ASSERT_EQ(chmod(result.c_str(), 0666), 0);
    ASSERT_EQ(chmod((dir / "PAGE.HTM").c_str(), 0644), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), c.directory_mode), 0);
    Tree before = snapshot(dir.path());

    ProgramResult r = run_program_in(dir.path(), {"PAGE"}, as_nobody());
    EXPECT_EQ(r.exit_status, 1) << r.output;
    EXPECT_EQ(r.error_code, 75) << r.output;
    EXPECT_EQ(r.error_statement, 715) << r.output;
    struct stat st;
    ASSERT_EQ(stat(result.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_uid, c.result_owner);
    EXPECT_EQ(tree_differences(before, snapshot(dir.path())), "");
    EXPECT_EQ(names_in(dir.path()).size(), 2u) << "no hidden file left beside the result";
}

INSTANTIATE_TEST_SUITE_P(RightFile, ResultReplaceRefused,
                         ::testing::Values(
                             // Another user's file in a sticky directory: only its owner may
                             // rename over it.
                             ReplaceRefusal{"AnotherUsersFileInAStickyDirectory", 01777, 1234},
                             // This user's own file in a directory where no new file can be made.
                             ReplaceRefusal{"OwnFileInADirectoryNotWritable", 0755, nobody_id}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------
// The menu converts the file it listed. While the prompt waits, the
// directory changes under the alias the listing showed for report-2025.htm.

const std::string report_2025 = "<p>Report for <em>2025</em></p>\r\n";
const std::string report_2025_result = "Report for _2025_\r\n";
const std::string report_2024 = "<p>Report for 2024, added later</p>\r\n";

struct ChangeWhileAsked {
    const char* name;
    void (*change)(const fs::path& dir);
    bool converts; // else 53 at 712 with nothing written
    friend void PrintTo(const ChangeWhileAsked& c, std::ostream* os) { *os << c.name; }
};

class MenuChoiceFixed : public ::testing::TestWithParam<ChangeWhileAsked> {};

TEST_P(MenuChoiceFixed, IsTheFileThatWasShown) {
    const ChangeWhileAsked& c = GetParam();
    ScratchDirectory dir;
    ASSERT_FALSE(dir.path().empty());
    write_file(dir / "report-2025.htm", report_2025);
    write_file(dir / "keep.txt", "kept as it is\r\n");

    ProgramProcess process;
    ASSERT_TRUE(start_menu(dir.path(), process));
    std::map<std::string, int> entries = menu_entries(process.output);
    ASSERT_EQ(entries.size(), 1u) << process.output;
    const std::string shown = entries.begin()->first;
    EXPECT_NE(shown, "REPORT-2025.HTM") << "the long name is listed by an alias";
    c.change(dir.path());
    Tree asked = snapshot(dir.path());
    asked.erase("dir.lst");
    ASSERT_TRUE(choose(process, shown));
    ProgramResult r = finish_program(process);

    Tree after = snapshot(dir.path());
    if (c.converts) {
        EXPECT_EQ(r.exit_status, 0) << r.output;
        EXPECT_EQ(read_file(dir / "REPORT-2025.ASC"), report_2025_result);
        after.erase("REPORT-2025.ASC");
    } else {
        EXPECT_EQ(r.exit_status, 1) << r.output;
        EXPECT_EQ(r.error_code, 53) << r.output;
        EXPECT_EQ(r.error_statement, 712) << r.output;
    }
    // The added document is left alone and gets no result.
    EXPECT_EQ(tree_differences(asked, after), "");

    // The change did take the alias: a listing now shows the added document
    // under it.
    if (fs::exists(dir / "report-2024.htm")) {
        ProgramProcess again;
        ASSERT_TRUE(start_menu(dir.path(), again));
        std::map<std::string, int> now = menu_entries(again.output);
        EXPECT_EQ(finish_program(again).exit_status, 2);
        ASSERT_FALSE(now.empty());
        EXPECT_EQ(now.begin()->first, shown) << again.output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    RightFile, MenuChoiceFixed,
    ::testing::Values(
        // A document that sorts first takes the alias; the shown one is
        // still converted, and named from its real name.
        ChangeWhileAsked{"EarlierDocumentAdded",
                         [](const fs::path& d) { write_file(d / "report-2024.htm", report_2024); },
                         true},
        ChangeWhileAsked{"ShownDocumentRemoved",
                         [](const fs::path& d) { fs::remove(d / "report-2025.htm"); }, false},
        // The alias now leads to another document, which is not converted.
        ChangeWhileAsked{"ShownDocumentReplacedUnderItsAlias",
                         [](const fs::path& d) {
                             fs::remove(d / "report-2025.htm");
                             write_file(d / "report-2024.htm", report_2024);
                         },
                         false}),
    [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------
// A run killed at any moment leaves a file under the result's name: the old
// result, the first pass's text so far (perhaps ending inside a line), or
// the finished result; beside it at most temp.fil, holding the start of the
// finished result.

#if defined(__SANITIZE_ADDRESS__)
constexpr size_t killed_document_size = 12u << 20; // the sanitizers slow the run down
#else
constexpr size_t killed_document_size = 64u << 20;
#endif

// Lines of markup: paragraphs that wrap, links, and an empty line, a line
// the first pass drops and another empty line, which only the second pass
// folds into one.
std::string long_document() {
    std::string text;
    text.reserve(killed_document_size + 256);
    char line[256];
    for (int i = 0; text.size() < killed_document_size; ++i) {
        switch (i % 9) {
        case 0:
            std::snprintf(line, sizeof line,
                          "<p>Paragraph %07d with <em>emphasis</em>, a &quot;quote&quot; and "
                          "<b>bold</b> words that run past the eightieth column</p>\r\n",
                          i);
            break;
        case 4: std::snprintf(line, sizeof line, "\r\nX\r\n\r\n"); break;
        default:
            std::snprintf(line, sizeof line, "<li><a href=\"page%07d.htm\">Link %07d</a></li>\r\n",
                          i, i);
        }
        text += line;
    }
    return text;
}

TEST(RightFileKilledRun, LeavesTheOldTheFirstPassOrTheFinishedResult) {
    const std::string document = long_document();
    const std::string old_result = "An older result, from another version\r\n";

    // The first pass's whole text: the run stops before the second pass
    // when temp.fil is a dangling link. Then a whole run, timed.
    ScratchDirectory reference;
    ASSERT_FALSE(reference.path().empty());
    write_file(reference / "PAGE.HTM", document);
    fs::create_symlink("nowhere", reference / "temp.fil");
    ProgramResult first_run = run_program_in(reference.path(), {"PAGE"});
    ASSERT_EQ(first_run.error_statement, 740) << first_run.output;
    const std::string first_pass = read_file(reference / "PAGE.ASC");
    fs::remove(reference / "temp.fil");
    auto started = std::chrono::steady_clock::now();
    ProgramResult whole_run = run_program_in(reference.path(), {"PAGE"});
    auto duration = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(whole_run.exit_status, 0) << whole_run.output;
    const std::string finished = read_file(reference / "PAGE.ASC");
    ASSERT_NE(first_pass, finished) << "the second pass must have blank lines to fold";
    ASSERT_GT(first_pass.size(), finished.size());

    ScratchDirectory dir;
    ASSERT_FALSE(dir.path().empty());
    write_file(dir / "PAGE.HTM", document);
    constexpr int kills = 15;
    std::string seen; // what each kill left, for the messages
    for (int k = 0; k < kills; ++k) {
        write_file(dir / "PAGE.ASC", old_result);
        fs::remove(dir / "temp.fil");
        // From the start to a little past the end of a whole run.
        auto delay = duration * k / (kills - 2);
        ProgramProcess process = start_program(dir.path(), {"PAGE"});
        ASSERT_GT(process.pid, 0);
        std::this_thread::sleep_for(delay);
        kill(process.pid, SIGKILL);
        ProgramResult r = finish_program(process);
        EXPECT_TRUE(r.signal == SIGKILL || r.exit_status == 0) << r.output;

        std::string where =
            "kill " + std::to_string(k) + " after " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()) +
            " ms (the kills before left: " + seen + ")";
        struct stat st;
        ASSERT_EQ(lstat((dir / "PAGE.ASC").c_str(), &st), 0) << where << ": no result";
        EXPECT_TRUE(S_ISREG(st.st_mode)) << where;
        std::string left = read_file(dir / "PAGE.ASC");
        if (left == old_result)
            seen += "old ";
        else if (left == finished)
            seen += "finished ";
        else if (left.size() <= first_pass.size() && first_pass.compare(0, left.size(), left) == 0)
            seen += "first-pass(" + std::to_string(left.size()) + ") ";
        else
            ADD_FAILURE() << where << ": PAGE.ASC holds " << left.size()
                          << " bytes that are neither the old result, nor the start of the "
                             "first pass, nor the finished result";
        EXPECT_TRUE(read_file(dir / "PAGE.HTM") == document) << where << ": the document changed";
        int hidden = 0;
        for (const std::string& name : names_in(dir.path())) {
            if (name == "PAGE.HTM" || name == "PAGE.ASC") continue;
            if (name == "temp.fil") {
                std::string scratch = read_file(dir / name);
                EXPECT_TRUE(scratch.size() <= finished.size() &&
                            finished.compare(0, scratch.size(), scratch) == 0)
                    << where << ": temp.fil is not the start of the finished result";
                seen += "with temp.fil(" + std::to_string(scratch.size()) + ") ";
                continue;
            }
            // A file on its way to the result's name, under a name of the
            // run's own, in a window of a few system calls: the new result
            // before its rename (empty), or the finished text before its
            // rename over the old one. The next run there removes it.
            if (name.rfind(".veldo-", 0) == 0 && ++hidden == 1) {
                std::string on_its_way = read_file(dir / name);
                EXPECT_TRUE(on_its_way.empty() || on_its_way == finished)
                    << where << ": " << name << " holds " << on_its_way.size() << " bytes";
                seen += "(" + name + ") ";
                fs::remove(dir / name);
                continue;
            }
            ADD_FAILURE() << where << ": " << name << " left in the directory";
            fs::remove(dir / name);
        }
        if (HasFailure()) break;
    }
    RecordProperty("kills", seen);
}

} // namespace
