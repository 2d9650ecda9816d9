/*
 * Checks how names in DOS style are matched to files on a disk that tells upper from lower case.
 * list_directory gives an alias to an entry that its own name would not reach in eight-dot-three
 * form, short_name picks the name to offer, and the resolve functions lead such a name back to a
 * path. The tests hold these sides against each other, so a change to how aliases are built or
 * numbered has to be matched in the lookup. Tests that need files make them in a TempDir, and
 * relative names are resolved against it.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "text/files.h"
#include "text/names.h"

namespace {

// An empty alias means that the entry needs none. The map sorts by name, so the order of the
// listing is lost here; the Listing tests check that.
std::map<std::string, std::string> aliases_of(const std::string& directory) {
    std::map<std::string, std::string> aliases;
    for (const DirectoryEntry& entry : list_directory(directory))
        aliases[entry.name] = entry.alias;
    return aliases;
}

TEST(Resolve, FindsEachPartIgnoringCaseOrByAliasAndKeepsTheSpellingOfMissingParts) {
    TempDir dir;
    for (const char* name : {"page.htm", "Notes.Htm", "index.htm", "INDEX.HTM", "Index.htm",
                             "my long page.html", ".Hidden"})
        dir.write(name, "x");
    dir.make_directory("Sub");
    dir.write("Sub/Inner.htm", "x");
    const std::string& d = dir.path();
    // Dot parts are worked out on the text of the name: MISSING\..\PAGE.HTM finds page.htm though
    // MISSING does not exist, and \..\.. stays at the root. A trailing or doubled backslash adds
    // no part.
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"PAGE.HTM", d + "/page.htm"},
        {"NOTES.HTM", d + "/Notes.Htm"},
        {"INDEX.HTM", d + "/INDEX.HTM"}, // the exact spelling first
        {"index.htm", d + "/index.htm"},
        {"INDEX.htm", d + "/INDEX.HTM"}, // else the first in byte order
        {"MYLONG~1.HTM", d + "/my long page.html"},
        {"mylong~1.htm", d + "/my long page.html"},
        {".hidden", d + "/.Hidden"},
        {"SUB\\INNER.HTM", d + "/Sub/Inner.htm"},
        {"sub/inner.htm", d + "/Sub/Inner.htm"},
        {"SUB\\NEW.ASC", d + "/Sub/NEW.ASC"}, // created as the program spells it
        {"NEW.ASC", d + "/NEW.ASC"},
        {"MISSING\\SUB\\PAGE.HTM", d + "/MISSING/SUB/PAGE.HTM"},
        {".\\PAGE.HTM", d + "/page.htm"},
        {"SUB\\..\\PAGE.HTM", d + "/page.htm"},
        {"SUB\\\\.\\INNER.HTM", d + "/Sub/Inner.htm"},
        {"MISSING\\..\\PAGE.HTM", d + "/page.htm"},
        {"SUB\\", d + "/Sub"},
        {"..", d.substr(0, d.rfind('/'))},
        {"\\", "/"},
        {"\\..\\..", "/"},
        {"\\TMP", "/tmp"},
        {"ab:c", d + "/ab:c"}, // no drive letter: an ordinary character
        {"x.htm\\..\\PAGE.HTM", d + "/page.htm"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_name(c.name), c.path) << c.name;
}

// A file to write never answers to an alias: of the names that reach a
// long-named file by its alias, only the directories on the way still do.
// Whether a file read answered to its alias is told, so that the reader can
// name what it makes after the real name.
TEST(Resolve, WrittenNamesNeverFollowAnAliasAndReadNamesSayWhenTheyDid) {
    TempDir dir;
    dir.write("project-budget.ascii", "x");
    dir.write("page.asc", "x");
    dir.make_directory("long directory");
    const std::string& d = dir.path();
    // Read as PROJEC~1.ASC the name finds project-budget.ascii; written, it names a new file, so
    // the long-named one is not overwritten. found_by speaks of the last part alone:
    // LONGDI~1\X.ASC gives FoundBy::name although its directory was reached by an alias.
    const struct {
        const char* name;
        std::string read_path;
        FoundBy found_by;
        std::string written_path;
    } cases[] = {
        {"PROJEC~1.ASC", d + "/project-budget.ascii", FoundBy::alias, d + "/PROJEC~1.ASC"},
        {"PAGE.ASC", d + "/page.asc", FoundBy::name, d + "/page.asc"},
        {"NEW.ASC", d + "/NEW.ASC", FoundBy::name, d + "/NEW.ASC"},
        {"LONGDI~1\\X.ASC", d + "/long directory/X.ASC", FoundBy::name,
         d + "/long directory/X.ASC"},
    };
    for (const auto& c : cases) {
        ResolvedName read = resolve_read_name(c.name);
        EXPECT_EQ(read.path, c.read_path) << c.name;
        EXPECT_EQ(read.found_by, c.found_by) << c.name;
        EXPECT_EQ(resolve_written_name(c.name), c.written_path) << c.name;
    }
}

TEST(ResultName, IsTheNameUpToItsFirstDotWithTheResultExtension) {
    // The cut is at the first dot, not the last, so REPORT.V2.HTM and REPORT.HTM share the result
    // REPORT.ASC. The base is not shortened to eight characters.
    const struct {
        const char* document;
        const char* result;
    } cases[] = {
        {"PAGE.HTM", "PAGE.ASC"},
        {"CHAPTER10.HTM", "CHAPTER10.ASC"},
        {"REPORT.V2.HTM", "REPORT.ASC"},
        {"README", "README.ASC"},
        {"MY LONG PAGE.HTML", "MY LONG PAGE.ASC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(result_file_name(c.document), c.result) << c.document;
}

TEST(Resolve, Refusals) {
    TempDir dir;
    // A single letter before a colon counts as a drive and gives 68, while ab:c in the first
    // Resolve test is an ordinary name. Allowing wildcards lifts the refusal of * and ? for the
    // last part only; control characters stay refused.
    const struct {
        const char* name;
        bool wildcards;
        int code;
    } cases[] = {
        {"", false, 52},           {"a\x01.htm", false, 64},    {"a\tb.htm", false, 64},
        {"\x7f", false, 64},       {"a\rb", true, 64},          {"*.htm", false, 64},
        {"page.ht?", false, 64},   {"*\\page.htm", true, 64}, // wildcards only in the last part
        {"C:PAGE.HTM", false, 68}, {"z:\\page.htm", false, 68}, {"A:", false, 68},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of([&] { resolve_name(c.name, c.wildcards); }), c.code) << c.name;
    EXPECT_EQ(resolve_name("SUB\\*.HTM", true), dir.path() + "/SUB/*.HTM");
    // The length is given because a string built from the literal alone would stop at the zero
    // byte.
    std::string with_nul("a\0b", 3);
    EXPECT_EQ(error_of([&] { resolve_name(with_nul); }), 64);
}

TEST(Aliases, GivenToNamesThatDoNotFitEightDotThree) {
    TempDir dir;
    // The alias keeps up to six characters of the base in upper case, then ~1, then up to three of
    // the extension. Blanks are dropped, so my long page.html becomes MYLONG~1.HTM, while
    // characters such as + and ; become underscores. That goes byte by byte: the two bytes after
    // caf give CAF__~1.HTM.
    const std::map<std::string, std::string> expected = {
        {"INDEX.HTM", ""},
        {"index.htm", "INDEX~1.HTM"}, // INDEX.HTM finds the other one
        {"Notes.Htm", ""},
        {"page.html", "PAGE~1.HTM"},
        {"my long page.html", "MYLONG~1.HTM"},
        {"report.v2.htm", "REPORT~1.HTM"},
        {"a+b;c.htm", "A_B_C~1.HTM"},
        {"caf\xc3\xa9.htm", "CAF__~1.HTM"},
        {"noextension-name", "NOEXTE~1"},
        {"a b", "AB~1"},
        {"trailing.", "TRAILI~1"},
        {"x.abcd", "X~1.ABC"},
        {"ok_name!.{}", ""},
        {"12345678.123", ""},
        {"123456789", "123456~1"},
        {"SubDirectory", "SUBDIR~1"},
    };
    for (const auto& [name, alias] : expected) {
        if (name == "SubDirectory")
            dir.make_directory(name);
        else
            dir.write(name, "x");
    }
    dir.write(".hidden file.htm", "x");
    EXPECT_EQ(aliases_of("."), expected); // the hidden entry is not listed
}

TEST(Aliases, TheEightDotThreeForm) {
    // A short name has one to eight characters, then optionally a dot and one to three more. Bytes
    // above 127 do not fit, so such names get an alias.
    const std::map<std::string, bool> fits = {
        {"A", true},     {"ABCDEFGH.HTM", true}, {"OK_NAME!.{}", true},  {"A.", false},
        {".HTM", false}, {"ABCDEFGHI", false},   {"A.HTML", false},      {"A.B.C", false},
        {"A B", false},  {"A+B.HTM", false},     {"CAF\x82.HTM", false}, // not a DOS code page name
                                                                         // on disk
    };
    for (const auto& [name, expected] : fits)
        EXPECT_EQ(is_short_name(name), expected) << name;
    std::string_view base, ext;
    ASSERT_TRUE(split_short_name("PAGE.HT", base, ext));
    EXPECT_EQ(base, "PAGE");
    EXPECT_EQ(ext, "HT");
}

TEST(Aliases, NumberedInByteOrderSkippingShortNamesInUse) {
    TempDir dir;
    for (int i = 1; i <= 11; ++i)
        dir.write("longname " + std::to_string(i) + ".htm", "x");
    dir.write("LONGNA~2.HTM", "x"); // a real short name takes its number
    std::map<std::string, std::string> aliases = aliases_of(dir.path());
    // Byte order: 1, 10, 11, 2, ..., 9.
    EXPECT_EQ(aliases["longname 1.htm"], "LONGNA~1.HTM");
    // ~2 is taken by the real file, so the second long name in byte order gets ~3. From 10 on the
    // base gives up a character, LONGN~10, to stay within eight.
    EXPECT_EQ(aliases["longname 10.htm"], "LONGNA~3.HTM");
    EXPECT_EQ(aliases["longname 11.htm"], "LONGNA~4.HTM");
    EXPECT_EQ(aliases["longname 2.htm"], "LONGNA~5.HTM");
    EXPECT_EQ(aliases["longname 6.htm"], "LONGNA~9.HTM");
    EXPECT_EQ(aliases["longname 7.htm"], "LONGN~10.HTM");
    EXPECT_EQ(aliases["longname 9.htm"], "LONGN~12.HTM");
    EXPECT_EQ(aliases["LONGNA~2.HTM"], "");
    EXPECT_EQ(aliases_of(dir.path()), aliases); // the same every time
}

TEST(Aliases, EveryListedEntryOpensByItsShortName) {
    TempDir dir;
    std::vector<std::string> names = {
        "index.htm",    "INDEX.HTM",       "Index.Htm",     "Notes.Htm", "page.html",
        "page.htm",     "PAGE.HTM",        "report.v2.htm", "x~1.htm",   "my long page.html",
        "MYLONG~1.HTM", "bad\x01name.htm", "\xe9t\xe9.htm"};
    // Each content is different, so the comparison after opening shows that a short name reached
    // its own file and not a neighbour such as MYLONG~1.HTM.
    for (size_t i = 0; i < names.size(); ++i)
        dir.write(names[i], std::to_string(i));
    std::vector<DirectoryEntry> entries = list_directory(dir.path());
    ASSERT_EQ(entries.size(), names.size());
    std::set<std::string> short_names;
    for (const DirectoryEntry& entry : entries) {
        std::string name = short_name(entry);
        EXPECT_TRUE(short_names.insert(name).second) << "twice: " << name;
        EXPECT_EQ(resolve_name(name), dir.path() + "/" + entry.name) << name;
        FileHandle in = file_open_read(name);
        EXPECT_EQ(file_read_line(in), dir.read(entry.name));
        file_close(in);
    }
}

TEST(Listing, InByteOrderWithKindsAndSizes) {
    TempDir dir;
    dir.write("b.htm", "12345");
    dir.write("A.HTM", "");
    dir.make_directory("c.dir");
    dir.write("\xc3\xa9.htm", "");
    ASSERT_EQ(symlink("b.htm", "link.htm"), 0);
    ASSERT_EQ(symlink("missing", "dangling"), 0);
    std::vector<DirectoryEntry> entries = list_directory(dir.path());
    std::vector<std::string> names;
    for (const DirectoryEntry& entry : entries)
        names.push_back(entry.name);
    // Upper case sorts before lower case, and the byte \xc3 comes after the ASCII letters, so
    // bytes compare as unsigned. The dangling link is listed too.
    EXPECT_EQ(names, (std::vector<std::string>{"A.HTM", "b.htm", "c.dir", "dangling", "link.htm",
                                               "\xc3\xa9.htm"}));
    EXPECT_EQ(entries[1].size, 5);
    EXPECT_FALSE(entries[1].is_directory);
    EXPECT_TRUE(entries[2].is_directory);
    EXPECT_EQ(entries[4].size, 5); // a link shows what it points to
    EXPECT_GT(entries[1].modified, 0);
    EXPECT_EQ(error_of([&] { list_directory(dir.path() + "/missing"); }), 76);
    EXPECT_EQ(error_of([&] { list_directory(dir.path() + "/b.htm"); }), 76);
}

TEST(Listing, UnreadableDirectoryIs75) {
    TempDir dir;
    dir.make_directory("closed");
    // Mode 0300 leaves write and search but takes away read, which listing needs. Root is not held
    // back by these bits, so the test drops its privileges before listing and is skipped where it
    // cannot.
    chmod("closed", 0300);
    AsNobody nobody;
    if (!nobody.ready) GTEST_SKIP() << "cannot drop root privileges to test permissions";
    EXPECT_EQ(error_of([] { list_directory("closed"); }), 75);
}

TEST(Wildcards, MatchTheNameOrTheShortNameTheDosWay) {
    // A pattern is tried against the name and the alias, and one match is enough: *.htm fails on
    // my long page.html but takes MYLONG~1.HTM. The pattern *.* also takes a name without a dot,
    // while *.htm does not take the bare name htm.
    const struct {
        const char* pattern;
        const char* name;
        const char* alias;
        bool matches;
    } cases[] = {
        {"*.htm", "page.htm", "", true},
        {"*.HTM", "Page.Htm", "", true},
        {"*.htm", "my long page.html", "MYLONG~1.HTM", true}, // by the alias
        {"*.htm", "page.txt", "", false},
        {"*.htm", "htm", "", false},
        {"*", "a.b", "", true},
        {"*.*", "noext", "", true},
        {"?.txt", "a.txt", "", true},
        {"?.txt", "ab.txt", "", false},
        {"a?.txt", "a.txt", "", true}, // "?" also matches the end of a short field
        {"a?.txt", "abc.txt", "", false},
        {"p*.htm", "page.htm", "", true},
        {"p*e.htm", "page.htm", "", true}, // the long name: "*" is any run
        {"*e.htm", "page.htm", "", true},
        {"*x.htm", "page.htm", "", false},
        {"dir.lst", "DIR.LST", "", true},
        {"dir.lst", "dir.lst.bak", "DIRLST~1.BAK", false},
    };
    for (const auto& c : cases) {
        DirectoryEntry entry;
        entry.name = c.name;
        entry.alias = c.alias;
        EXPECT_EQ(name_matches(c.pattern, entry), c.matches) << c.pattern << " " << c.name;
    }
}

} // namespace
