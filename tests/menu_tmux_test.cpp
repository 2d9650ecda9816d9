// The document menu of the built program on a real terminal: tmux with an
// 80x25 window on a private server, driven by keys and read back by its
// screen captures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "support/case_name.h"
#include "support/tmux_session.h"

namespace {

namespace fs = std::filesystem;

// Waits until `ready` holds for the rows of the pane, at most 20 seconds;
// false at once when the program has ended without it.
bool wait_for_rows(TmuxSession& tmux,
                   const std::function<bool(const std::vector<std::string>&)>& ready) {
    // Kept apart from the callback's result, which is also true once the program has ended.
    bool seen = false;
    TmuxSession::wait_for(
        [&] {
            // The end is asked for before the rows are read: if the program has ended by then, the
            // rows are its final ones. In the other order a last screen drawn between the two
            // calls would be missed.
            bool ended = tmux.ended();
            seen = ready(tmux.rows());
            return seen || ended;
        },
        20);
    return seen;
}

// Row `row` from column `column` on.
std::string at(const std::vector<std::string>& rows, int row, int column) {
    const std::string& text = rows[static_cast<size_t>(row - 1)];
    size_t from = static_cast<size_t>(column - 1);
    // A row may be shorter than the column asked for, and substr would throw out_of_range past its
    // end.
    return from < text.size() ? text.substr(from) : "";
}

// How an entry begins: " 16  ".
std::string numbered(int k) {
    // The two blanks after the number keep entry 1 from matching entry 16: " 1  " is no prefix of
    // " 16  ".
    std::string text = " ";
    text += std::to_string(k);
    text += "  ";
    return text;
}

bool starts(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

class MenuInTerminal : public ::testing::TestWithParam<int> {
  protected:
    fs::path base;
    fs::path directory;
    std::vector<std::string> names; // the documents, in byte order

    void SetUp() override {
        if (tmux_missing()) GTEST_SKIP() << "tmux is not installed";
        char pattern[] = "/tmp/veldo-tmux-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base = pattern;
        directory = base / "documents";
        fs::create_directory(directory);
        fs::create_directory(directory / "images");
        std::ofstream(directory / "readme.txt") << "not a document\r\n";
        // Long names, and short ones in mixed case.
        for (int i = 1; i <= GetParam(); ++i) {
            char name[64];
            const char* form = i % 3 == 0   ? "Chapter %03d of a long story.html"
                               : i % 3 == 1 ? "page%03d.htm"
                                            : "Note%03d.HTM";
            std::snprintf(name, sizeof name, form, i);
            names.push_back(name);
            std::ofstream(directory / name, std::ios::binary)
                << "<HTML>\r\n<P>Marker " << name << " end\r\n</HTML>\r\n";
        }
        // Menu numbers follow byte order, not the order of creation: the Chapter names come first,
        // then Note, then page. With 60 documents entry 60 is therefore page058.htm, and
        // names.back() is the last entry for any count but 0.
        std::sort(names.begin(), names.end());
    }
    void TearDown() override {
        // TearDown also runs after a skip, when base is still empty and there is nothing to
        // delete.
        if (!base.empty()) fs::remove_all(base);
    }

    // The converted documents in the directory.
    std::vector<fs::path> results() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(directory)) {
            std::string ext = entry.path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), ::toupper);
            if (ext == ".ASC") found.push_back(entry.path());
        }
        return found;
    }
};

TEST_P(MenuInTerminal, ListsPagesAndConvertsTheChoice) {
    const int count = GetParam();
    TmuxSession run;
    run.start(std::string("'") + VELDO_BINARY + "'", false, directory);
    ASSERT_TRUE(run.started());
    if (count == 0) {
        EXPECT_TRUE(wait_for_rows(run, [](const auto& rows) {
            return at(rows, 8, 11) == "   No .htm files were found in this directory.";
        }));
        EXPECT_EQ(run.status(), 1);
        EXPECT_FALSE(fs::exists(directory / "dir.lst"));
        return;
    }
    for (int first = 1;; first += 60) {
        // True while entries remain after this page: with first = 1, 60 documents give 59 and no
        // further page, 61 give 60 and one more.
        bool more = count - first >= 60;
        // The prompt row alone cannot tell a new page from the one before, so the first number on
        // row 7 is awaited too. The assertion also ends the loop when a page does not come.
        ASSERT_TRUE(wait_for_rows(run,
                                  [&](const auto& rows) {
                                      return starts(at(rows, 22, 5),
                                                    "Type .htm NUMBER and hit <ENTER> ") &&
                                             starts(at(rows, 7, 1), numbered(first));
                                  }))
            << "page from " << first;
        std::vector<std::string> rows = run.rows();
        int last = std::min(count, first + 59);
        // The entries in four columns of fifteen, from row 7.
        for (int k = first; k <= last; ++k) {
            // Fifteen rows to a column, twenty cells wide: entry 76 on the page from 61 has place
            // 15, so row 7, column 21.
            int place = k - first;
            std::string entry = at(rows, 7 + place % 15, 1 + place / 15 * 20).substr(0, 19);
            EXPECT_TRUE(starts(entry, numbered(k))) << entry;
            EXPECT_NE(entry.find(".HTM"), std::string::npos) << entry;
        }
        EXPECT_EQ(at(rows, 22, 38), more ? "(ENTER = next page):" : "(ENTER alone quits):");
        if (!more) {
            EXPECT_EQ(rows[23], "");
            break;
        }
        EXPECT_EQ(at(rows, 24, 4),
                  " Enter NUMBER of .htm File, OR Press <ENTER> To Continue Listing");
        run.type("");
    }
    // The run with 16 documents covers quitting; the other runs that reach this point choose an
    // entry.
    if (count == 16) {
        run.type(""); // quits
        EXPECT_TRUE(wait_for_rows(run, [](const auto& rows) {
            return at(rows, 22, 28) == "Quit Selected: Leaving VELDO...";
        }));
        EXPECT_EQ(run.status(), 2);
        EXPECT_TRUE(results().empty());
    } else {
        run.type(std::to_string(count)); // the last entry
        // An exit status exists only after the program has ended, so the result file is complete
        // when the directory is searched next.
        EXPECT_EQ(run.status(), 0);
        std::vector<fs::path> converted = results();
        ASSERT_EQ(converted.size(), 1u);
        std::ifstream in(converted[0]);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("Marker " + names.back() + " end"), std::string::npos) << text;
    }
    EXPECT_FALSE(fs::exists(directory / "dir.lst"));
}

// 16 opens the second column, 60 fills a page exactly, 61 spills one entry onto the next and 150
// takes three pages.
INSTANTIATE_TEST_SUITE_P(Documents, MenuInTerminal, ::testing::Values(0, 1, 16, 60, 61, 150),
                         [](const auto& row) { return std::to_string(row.param) + "_documents"; });

} // namespace
