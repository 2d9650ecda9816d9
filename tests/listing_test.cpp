/*
 * Builds directory entries by hand, lays them out with format_listing and reads the lines back
 * with the functions that recognise entry lines and extract their names, so that layout and
 * reading are checked against each other. The reading relies on row numbers and fixed columns,
 * which makes the length of the header part of the contract. The last test checks that run_command
 * refuses other commands.
 */
#include <gtest/gtest.h>

#include "select/listing.h"

namespace {

DirectoryEntry file(const char* name, const char* alias = "", off_t size = 0) {
    DirectoryEntry entry;
    entry.name = name;
    entry.alias = alias;
    entry.size = size;
    entry.modified = 0;
    return entry;
}

DirectoryEntry directory(const char* name, const char* alias = "") {
    DirectoryEntry entry = file(name, alias);
    entry.is_directory = true;
    return entry;
}

// The names the menu reads back from a listing.
std::vector<Text> names_read(const std::vector<Text>& lines) {
    std::vector<Text> names;
    // The first line is row 2, since row is raised before use. The five header lines are then rows
    // 2 to 6, and entries start at row 7.
    int row = 1;
    for (const Text& line : lines)
        if (listing_line_is_entry(++row, line)) names.push_back(listing_entry_name(line));
    return names;
}

TEST(ListingLayout, HeaderEntryColumnsAndSummary) {
    std::vector<DirectoryEntry> entries = {file("index.htm", "", 1234567), directory("Docs"),
                                           file("a.b", "", 5)};
    ListingVolume volume{0x1A2B3C4D, 2048};
    std::vector<Text> lines = format_listing("/home/user/web", volume, entries, false);
    ASSERT_EQ(lines.size(), 5u + 3 + 2);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[2], " Volume Serial Number is 1A2B-3C4D");
    EXPECT_EQ(lines[3], " Directory of /home/user/web");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5].substr(0, 26), "INDEX    HTM     1,234,567");
    EXPECT_EQ(lines[6].substr(0, 18), "DOCS" + std::string(9, ' ') + "<DIR>");
    EXPECT_EQ(lines[7].substr(0, 26), "A        B               5");
    // Date and time follow the size, in the directory command's form.
    EXPECT_EQ(lines[5].size(), 27u + 16);
    EXPECT_EQ(lines[5][29], '-');
    EXPECT_TRUE(lines[5].back() == 'a' || lines[5].back() == 'p');
    // Summary lines start with two blanks, which sets them apart from entries; a line with one
    // leading blank is still read as an entry.
    for (size_t i = 8; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(0, 2), "  ") << lines[i];
    // The directory is not counted: two files, 1,234,567 + 5 = 1,234,572 bytes.
    EXPECT_NE(lines[8].find("2 file(s)"), std::string::npos);
    EXPECT_NE(lines[8].find("1,234,572 bytes"), std::string::npos);
    EXPECT_NE(lines[9].find("2,048 bytes free"), std::string::npos);
    // Trailing blanks go from the name part but stay in the extension part, so DOCS keeps three
    // blanks after its dot and A.B two.
    EXPECT_EQ(names_read(lines), (std::vector<Text>{"INDEX.HTM", "DOCS.   ", "A.B  "}));
}

TEST(ListingLayout, ControlCharactersInTheDirectoryKeepTheHeaderAtFiveLines) {
    // Each control character becomes one question mark. A real line break here would shift the
    // rows and let a header line count as an entry.
    std::vector<Text> lines = format_listing("/tmp/a\r\nb\x1a", {}, {file("x.htm")}, true);
    EXPECT_EQ(lines[3], " Directory of /tmp/a??b?");
    EXPECT_EQ(names_read(lines), std::vector<Text>{"X.HTM"});
}

// Entries are listed under their alias, and only those that open the very
// entry they name.
TEST(ListingNames, AliasesDocumentsAndEntriesThatCannotBeNamed) {
    std::vector<DirectoryEntry> entries = {
        file("INDEX.HTM"),
        file("Notes.Htm"),
        directory("X.HTM"),
        file("index.htm", "INDEX~1.HTM"),
        file("my long page.html", "MYLONG~1.HTM"),
        file("page.html", "PAGE~1.HTM"),
        file("readme.txt"),
        file("report.v2.htm", "REPORT~1.HTM"),
        file("tab\there.htm"),  // no alias although it cannot be an 8.3 name
        file("two words.htm"),  // likewise
        file("Same.htm"),       // these two answer to SAME.HTM alike, and
        file("same.HTM"),       // neither has that exact spelling
        file("caf\xc3\xa9.htm") // nor bytes above 127: a name on disk is not in
                                // the DOS code page (the directory gives it an alias)
    };
    std::vector<Text> documents = names_read(format_listing("/d", {}, entries, true));
    EXPECT_EQ(documents, (std::vector<Text>{"INDEX.HTM", "NOTES.HTM", "X.HTM", "INDEX~1.HTM",
                                            "MYLONG~1.HTM", "PAGE~1.HTM", "REPORT~1.HTM"}));
    std::vector<Text> all = names_read(format_listing("/d", {}, entries, false));
    EXPECT_EQ(all.size(), documents.size() + 1);
    // README.TXT lies between PAGE~1.HTM and REPORT~1.HTM as in the input: without the document
    // filter the order is kept and only this one entry is added.
    EXPECT_EQ(all[6], "README.TXT");
}

TEST(ListingReading, EntryLinesAndNames) {
    struct Case {
        int row;
        const char* line;
        bool entry;
        const char* name;
    };
    const Case cases[] = {
        {6, "INDEX    HTM", false, "INDEX.HTM"}, // still in the header
        {7, "INDEX    HTM        12 01-01-80  12:00a", true, "INDEX.HTM"},
        {7, "        3 file(s)", false, nullptr},
        {7, " X", true, " X."},
        {7, "", true, "."}, // a short line counts as an entry
        {8, "ABCDEFGHIJKLMN", true, "ABCDEFGH.JKL"},
        {9, "AB       C", true, "AB.C"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listing_line_is_entry(c.row, c.line), c.entry) << c.line;
        if (c.name) {
            EXPECT_EQ(listing_entry_name(c.line), c.name) << c.line;
        }
    }
    EXPECT_TRUE(listing_shows_document("X.HTM    HTM"));
    // HTM in capitals after a blank counts even in a header line; in lower case, or at the end of
    // a longer word, it does not.
    EXPECT_TRUE(listing_shows_document(" Directory of /a HTM"));
    EXPECT_FALSE(listing_shows_document("X        htm"));
    EXPECT_FALSE(listing_shows_document("XHTM     TXT"));
}

TEST(ListingCommand, OnlyTheTwoListingCommandsRun) {
    OwnListing listing;
    for (const char* command : {"dir", "dir > other.lst", "del *.*", "dir *.txt > dir.lst"}) {
        try {
            run_command(command, listing);
            ADD_FAILURE() << command;
        } catch (const RunError& error) {
            EXPECT_EQ(error.code, 5) << command;
        }
    }
    try {
        run_command(std::string(125, 'd'), listing);
        ADD_FAILURE();
    } catch (const RunError& error) {
        EXPECT_EQ(error.code, 5);
    }
    // Every command above was refused with error 5, and none of them may leave the listing marked
    // as written.
    EXPECT_FALSE(listing.was_written());
}

} // namespace
