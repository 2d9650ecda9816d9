#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "support/case_name.h"
#include "support/temp_dir.h"
#include "text/files.h"
#include "text/interrupts.h"

using namespace std::string_literals;

namespace {

// Every line of a file, read until file_at_end; then reading once more must
// fail with 62.
std::vector<std::string> read_all(const std::string& name) {
    std::vector<std::string> lines;
    FileHandle in = file_open_read(name);
    Text line;
    while (!file_at_end(in)) {
        file_read_line(in, line);
        lines.push_back(line);
    }
    EXPECT_EQ(error_of([&] { file_read_line(in, line); }), 62);
    file_close(in);
    return lines;
}

struct LineCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
};

void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.what << ": " << quoted_bytes(c.bytes);
}

class LineReading : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineReading, SplitsLinesByTheLineFileRules) {
    TempDir dir;
    dir.write("in.htm", GetParam().bytes);
    EXPECT_EQ(read_all("in.htm"), GetParam().lines) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineReading,
    ::testing::Values(LineCase{"CR LF", "a\r\nb\r\n", {"a", "b"}},
                      LineCase{"lone CR", "a\rb", {"a", "b"}},
                      LineCase{"bare LF ends a line too", "a\nb\r\n", {"a", "b"}},
                      LineCase{"LF-only file", "one\ntwo\n\nfour", {"one", "two", "", "four"}},
                      LineCase{"CR CR LF", "a\r\r\n", {"a", ""}},
                      LineCase{"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
                      LineCase{"empty file", "", {}}, LineCase{"only Ctrl-Z", "\x1a", {}},
                      LineCase{"Ctrl-Z ends the data",
                               "a\x1a"
                               "b\r\n",
                               {"a"}},
                      LineCase{"Ctrl-Z after a line end", "a\r\n\x1a\r\nb", {"a"}},
                      LineCase{"CR then Ctrl-Z", "a\r\x1a", {"a"}},
                      LineCase{"NUL dropped", "a\0b\r\n\0"s, {"ab", ""}},
                      LineCase{"NUL between CR and LF", "a\r\0\nb"s, {"a", "", "b"}},
                      LineCase{"last line without line end", "x\r\nlast", {"x", "last"}},
                      LineCase{"one empty line", "\r\n", {""}},
                      LineCase{
                          "bytes above 127 and tabs kept", "\xff\x80\t \r\n", {"\xff\x80\t "}}),
    [](const auto& row) { return case_name(row.index, row.param.what); });

std::string repeat(char c, size_t n) {
    return std::string(n, c);
}

TEST(LineReadingBuffer, LineEndsAndCtrlZAcrossBufferBoundaries) {
    TempDir dir;
    // 64 lines of 1,024 bytes with CR LF, the first one byte longer: the CR
    // of line 64 is the last byte of the first 64 KiB, its LF the first of
    // the next. Then lines that straddle later boundaries, and a Ctrl-Z at
    // a boundary.
    std::string bytes = repeat('a', 1023) + "\r\n";
    for (int i = 1; i < 64; ++i)
        bytes += repeat('b', 1022) + "\r\n";
    ASSERT_EQ(bytes.size(), 65537u);
    ASSERT_EQ(bytes[65535], '\r');
    while (bytes.size() + 30001 < 3 * 65536 - 100)
        bytes += repeat('c', 30000) + "\n";
    bytes += repeat('d', 3 * 65536 - bytes.size()) + "\x1a" + "after";
    dir.write("big.htm", bytes);

    std::vector<std::string> lines = read_all("big.htm");
    ASSERT_GT(lines.size(), 66u);
    EXPECT_EQ(lines[0], repeat('a', 1023));
    for (size_t i = 1; i < 64; ++i)
        EXPECT_EQ(lines[i], repeat('b', 1022)) << i;
    EXPECT_EQ(lines[64], repeat('c', 30000)); // no empty line from the split CR LF
    for (size_t i = 64; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i], repeat('c', 30000)) << i;
    EXPECT_EQ(lines.back().find_first_not_of('d'), std::string::npos);
}

TEST(LineReadingLimit, AcceptsMaximumLineAndRefusesLongerWithoutPartialLine) {
    TempDir dir;
    // NULs are dropped before the length counts.
    dir.write("ok.htm", repeat('x', 16000) + "\0\0"s + repeat('y', 16767) + "\r\nnext");
    std::vector<std::string> lines = read_all("ok.htm");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 32767u);
    EXPECT_EQ(lines[1], "next");

    for (std::string end : {"\r\n", "\n", ""}) {
        dir.write("long.htm", "short\r\n" + repeat('z', 32768) + end);
        FileHandle in = file_open_read("long.htm");
        Text line;
        file_read_line(in, line);
        EXPECT_EQ(line, "short");
        EXPECT_EQ(error_of([&] { file_read_line(in, line); }), 5);
        EXPECT_EQ(line, "short"); // the failed read gave no partial line
        file_close(in);
    }
}

TEST(Writing, EndsEachLineWithCrLfAndTruncates) {
    TempDir dir;
    dir.write("out.asc", "old content that is longer than the new one\r\n");
    FileHandle out = file_open_write("out.asc");
    file_write_line(out, "one");
    file_write_line(out, "");
    file_write_line(out, "two\0"s);
    file_close(out);
    EXPECT_EQ(dir.read("out.asc"), "one\r\n\r\ntwo\0\r\n"s);

    file_close(file_open_write("OUT.ASC")); // opened and closed at once
    EXPECT_EQ(dir.read("out.asc"), "");
    EXPECT_FALSE(dir.exists("OUT.ASC")); // the existing file, found ignoring case
}

TEST(Writing, KeepsEveryByteAcrossBufferFlushes) {
    TempDir dir;
    FileHandle out = file_open_write("out.asc");
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        std::string line = repeat(static_cast<char>('a' + i % 26), static_cast<size_t>(i % 97));
        file_write_line(out, line);
        expected += line + "\r\n";
    }
    std::string huge = repeat('h', 100000); // larger than the buffer
    file_write_line(out, huge);
    expected += huge + "\r\n";
    file_write_line(out, "end");
    expected += "end\r\n";
    file_close_all(); // the program's end writes out what is buffered
    EXPECT_EQ(dir.read("out.asc"), expected);
}

// Blocks of lines go out to a regular file in whole units of 64 KiB from
// its start, what is left waiting until the next block or the close; to a
// pipe they go out at once. Lines written between blocks keep their place.
TEST(Writing, BlocksGoOutToAFileInWholeUnitsAndToAPipeAtOnce) {
    constexpr size_t unit = 64 * 1024;
    TempDir dir;
    FileHandle out = file_open_write("out.asc");
    std::string expected;
    auto written = [&] {
        struct stat st;
        EXPECT_EQ(stat("out.asc", &st), 0);
        return static_cast<size_t>(st.st_size);
    };
    for (size_t i = 0; i < 12; ++i) {
        const std::string first = repeat(static_cast<char>('a' + i), 44172 + 1000 * i);
        const std::string second = repeat(static_cast<char>('A' + i), 777 * i);
        const std::string_view pieces[] = {first, {}, second};
        file_write_block(out, pieces, 3);
        expected += first + second;
        if (i == 5) {
            file_write_line(out, "a line between blocks");
            expected += "a line between blocks\r\n";
        }
        const size_t size = written();
        EXPECT_LE(size, expected.size()) << i;
        if (i != 5) {
            EXPECT_EQ(size, expected.size() / unit * unit) << i;
        }
    }
    file_close(out);
    EXPECT_EQ(dir.read("out.asc"), expected);

    // Lines that fill the buffer to its last byte, then a block that ends
    // no unit: the buffer goes out first.
    out = file_open_write("full.asc");
    expected.clear();
    for (int i = 0; i < 512; ++i) {
        file_write_line(out, repeat('l', 126));
        expected += repeat('l', 126) + "\r\n";
    }
    const std::string tail = "a short block\r\n";
    const std::string_view short_block[] = {tail};
    file_write_block(out, short_block, 1);
    expected += tail;
    file_close(out);
    EXPECT_EQ(dir.read("full.asc"), expected);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    FileHandle piped = file_open_descriptor(ends[1], true);
    const std::string block = "a block\r\nof lines\r\n";
    const std::string_view pieces[] = {block};
    file_write_block(piped, pieces, 1);
    std::string got(block.size(), '\0');
    EXPECT_EQ(read(ends[0], got.data(), got.size()), static_cast<ssize_t>(block.size()));
    EXPECT_EQ(got, block);
    file_close(piped);
    close(ends[0]);
}

// A file that cannot grow: the limit on file sizes, which fails a write
// past it with EFBIG as a full disk fails it with ENOSPC.
class SizeLimit {
  public:
    explicit SizeLimit(rlim_t bytes) {
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit low = saved_;
        low.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &low);
    }
    ~SizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, old_handler_);
    }

  private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

TEST(Writing, DiskFullIsRaisedByTheWriteThatFlushesAndByClose) {
    TempDir dir;
    SizeLimit full(16);
    FileHandle out = file_open_write("full.asc");
    file_write_line(out, "fits in the buffer");
    EXPECT_EQ(error_of([&] { file_close(out); }), 61);
    EXPECT_EQ(error_of([&] { file_at_end(out); }), 52); // closed all the same

    out = file_open_write("full.asc");
    int code = 0;
    for (int i = 0; i < 10000 && code == 0; ++i)
        code = error_of([&] { file_write_line(out, repeat('x', 100)); });
    EXPECT_EQ(code, 61);
    file_close(out); // the failed data was dropped: nothing more to report
}

TEST(RecordAccess, CreatesWhenAbsentAndKeepsExistingContent) {
    TempDir dir;
    file_close(file_open_create("new.dat", 1));
    EXPECT_EQ(dir.read("new.dat"), "");
    dir.write("old.dat", "kept");
    file_close(file_open_create("OLD.DAT", 128));
    EXPECT_EQ(dir.read("old.dat"), "kept");
    EXPECT_FALSE(dir.exists("OLD.DAT"));
    EXPECT_EQ(error_of([] { file_open_create("x.dat", 0); }), 5);
}

TEST(Handles, WrongModeAndClosedHandles) {
    TempDir dir;
    dir.write("in.htm", "a\r\n");
    FileHandle in = file_open_read("in.htm");
    FileHandle out = file_open_write("out.asc");
    FileHandle record = file_open_create("rec.dat", 1);
    EXPECT_NE(in, out);
    EXPECT_EQ(error_of([&] { file_at_end(out); }), 54);
    EXPECT_EQ(error_of([&] { file_read_line(out); }), 62);
    EXPECT_EQ(error_of([&] { file_write_line(in, "x"); }), 54);
    EXPECT_EQ(error_of([&] { file_write_line(record, "x"); }), 54);
    EXPECT_EQ(error_of([&] { file_read_line(record); }), 54);
    file_close(in);
    for (FileHandle h : {in, 0, -1, 999}) {
        EXPECT_EQ(error_of([&] { file_at_end(h); }), 52) << h;
        EXPECT_EQ(error_of([&] { file_read_line(h); }), 52) << h;
        EXPECT_EQ(error_of([&] { file_write_line(h, "x"); }), 52) << h;
        EXPECT_EQ(error_of([&] { file_close(h); }), 0) << h; // ignored
    }
    // A freed handle is given out again and works.
    FileHandle again = file_open_read("in.htm");
    EXPECT_EQ(file_read_line(again), "a");
}

struct OpenErrorCase {
    const char* name;
    int read_code;
    int write_code;
    int create_code;
};

TEST(OpenErrors, MapOntoTheErrorTable) {
    TempDir dir;
    dir.make_directory("sub");
    const OpenErrorCase cases[] = {
        {"missing.htm", 53, 0, 0}, {"nodir\\x.htm", 76, 76, 76},
        {"sub", 75, 75, 75},       {"SUB\\", 75, 75, 75},
        {"", 52, 52, 52},          {"*.htm", 64, 64, 64},
        {"a?c", 64, 64, 64},       {"C:PAGE.HTM", 68, 68, 68},
        {"d:\\x", 68, 68, 68},     {"bad\x01name", 64, 64, 64},
        {"sub/x\x7f", 64, 64, 64}, {"file.txt\\inner.htm", 76, 76, 76},
    };
    dir.write("file.txt", "x");
    for (const OpenErrorCase& c : cases) {
        EXPECT_EQ(error_of([&] { file_close(file_open_read(c.name)); }), c.read_code) << c.name;
        EXPECT_EQ(error_of([&] { file_close(file_open_write(c.name)); }), c.write_code) << c.name;
        unlink(c.name);
        EXPECT_EQ(error_of([&] { file_close(file_open_create(c.name, 1)); }), c.create_code)
            << c.name;
        unlink(c.name);
    }
}

TEST(AlreadyOpen, SameFileByCaseHardLinkOrSymbolicLink) {
    TempDir dir;
    dir.write("page.htm", "text\r\n");
    ASSERT_EQ(link("page.htm", "hard.htm"), 0);
    ASSERT_EQ(symlink("page.htm", "soft.htm"), 0);
    FileHandle in = file_open_read("PAGE.HTM");
    for (const char* name :
         {"page.htm", "PAGE.HTM", "Page.Htm", "hard.htm", "SOFT.HTM", "./sub/../page.htm"})
        EXPECT_EQ(error_of([&] { file_open_write(name); }), 55) << name;
    EXPECT_EQ(error_of([] { file_delete("PAGE.HTM"); }), 55);
    EXPECT_EQ(error_of([] { file_delete("*.htm"); }), 55);
    EXPECT_EQ(error_of([] { file_rename("page.htm", "other.htm"); }), 55);
    EXPECT_EQ(error_of([] { file_rename("other.htm", "HARD.HTM"); }), 55);
    // Reading the same file twice is allowed.
    FileHandle second = file_open_read("page.htm");
    EXPECT_EQ(file_read_line(second), "text");
    EXPECT_EQ(file_read_line(in), "text");
    file_close(in);
    file_close(second);
    EXPECT_EQ(error_of([] { file_close(file_open_write("page.htm")); }), 0);

    // A file open for writing counts too.
    FileHandle out = file_open_write("out.asc");
    EXPECT_EQ(error_of([] { file_open_write("OUT.ASC"); }), 55);
    file_close(out);
}

TEST(Delete, WildcardsMatchNamesAndAliasesAndSkipHiddenFilesAndDirectories) {
    TempDir dir;
    for (const char* name : {"a.htm", "B.HTM", "my long page.html", "keep.txt", ".hidden.htm"})
        dir.write(name, "x");
    dir.make_directory("dir.htm");
    file_delete("*.HTM");
    EXPECT_FALSE(dir.exists("a.htm"));
    EXPECT_FALSE(dir.exists("B.HTM"));
    EXPECT_FALSE(dir.exists("my long page.html")); // through its alias MYLONG~1.HTM
    EXPECT_TRUE(dir.exists("keep.txt"));
    EXPECT_TRUE(dir.exists(".hidden.htm"));
    EXPECT_TRUE(dir.exists("dir.htm"));
    EXPECT_EQ(error_of([] { file_delete("*.htm"); }), 53); // nothing left to match

    file_delete("KEEP.TXT");
    EXPECT_FALSE(dir.exists("keep.txt"));
    EXPECT_EQ(error_of([] { file_delete("keep.txt"); }), 53);
    EXPECT_EQ(error_of([] { file_delete("nodir\\keep.txt"); }), 53);
    EXPECT_EQ(error_of([] { file_delete("nodir\\*.*"); }), 53);
    EXPECT_EQ(error_of([] { file_delete("*\\a.txt"); }), 64);
    EXPECT_EQ(error_of([] { file_delete(""); }), 64);
    EXPECT_EQ(error_of([] { file_delete("dir.htm"); }), 75);
}

TEST(Delete, DeletionsBeforeAFailureStay) {
    TempDir dir;
    for (const char* name : {"a.tmp", "b.tmp", "c.tmp"})
        dir.write(name, "x");
    FileHandle open = file_open_read("b.tmp");
    EXPECT_EQ(error_of([] { file_delete("?.TMP"); }), 55);
    EXPECT_FALSE(dir.exists("a.tmp"));
    EXPECT_TRUE(dir.exists("b.tmp"));
    EXPECT_TRUE(dir.exists("c.tmp")); // in listing order, after the failing one
    file_close(open);
}

TEST(Rename, MovesAndNeverReplaces) {
    TempDir dir;
    dir.make_directory("sub");
    dir.write("temp.fil", "new");
    dir.write("page.asc", "old");
    EXPECT_EQ(error_of([] { file_rename("temp.fil", "PAGE.ASC"); }), 58);
    EXPECT_EQ(error_of([] { file_rename("temp.fil", "page.asc"); }), 58);
    EXPECT_EQ(error_of([] { file_rename("temp.fil", "TEMP.FIL"); }), 58); // itself
    EXPECT_EQ(dir.read("temp.fil"), "new");
    EXPECT_EQ(dir.read("page.asc"), "old");

    const struct {
        const char* from;
        const char* to;
        int code;
    } errors[] = {
        {"missing.fil", "x.asc", 53},     {"nodir\\temp.fil", "x.asc", 76},
        {"temp.fil", "nodir\\x.asc", 76}, {"temp.fil", "*.asc", 64},
        {"t?mp.fil", "x.asc", 64},        {"", "x.asc", 64},
        {"temp.fil", "C:X.ASC", 68},
    };
    for (const auto& e : errors)
        EXPECT_EQ(error_of([&] { file_rename(e.from, e.to); }), e.code) << e.from << " " << e.to;

    file_delete("page.asc");
    file_rename("TEMP.FIL", "SUB\\PAGE.ASC");
    EXPECT_FALSE(dir.exists("temp.fil"));
    EXPECT_EQ(dir.read("sub/PAGE.ASC"), "new");
}

TEST(Rename, AcrossFileSystemsIs74) {
    TempDir dir;
    struct stat here, there;
    if (stat(".", &here) != 0 || stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system (/dev/shm) to rename across";
    dir.write("temp.fil", "x");
    std::string target = "/dev/shm/veldo-rename-" + std::to_string(getpid());
    EXPECT_EQ(error_of([&] { file_rename("temp.fil", target); }), 74);
    EXPECT_TRUE(dir.exists("temp.fil"));
    unlink(target.c_str());
}

TEST(ScratchFiles, AreNeverWrittenThroughASymbolicLink) {
    TempDir dir;
    dir.write("target.txt", "precious");
    for (const char* scratch : {"dir.lst", "temp.fil", "out.asc"}) {
        ASSERT_EQ(symlink("target.txt", scratch), 0);
        std::string upper = scratch;
        for (char& c : upper)
            c = static_cast<char>(toupper(c));
        EXPECT_EQ(error_of([&] { file_open_write(scratch); }), 75) << scratch;
        EXPECT_EQ(error_of([&] { file_open_write(upper); }), 75) << upper;
        if (std::string(scratch) != "out.asc") {
            EXPECT_EQ(error_of([&] { file_open_create(scratch, 1); }), 75) << scratch;
        }
        EXPECT_EQ(dir.read("target.txt"), "precious");
        file_delete(scratch); // removes the link, not what it points to
        EXPECT_TRUE(dir.exists("target.txt"));
    }
    // Record access to any other name follows its link as usual.
    ASSERT_EQ(symlink("target.txt", "rec.dat"), 0);
    file_close(file_open_create("rec.dat", 1));
    EXPECT_EQ(dir.read("target.txt"), "precious");
}

// A scratch file is made afresh: the other name of a hard link keeps its
// bytes, and the scratch file holds only what was written now.
TEST(ScratchFiles, AreCreatedAfreshSoAHardLinkKeepsItsBytes) {
    TempDir dir;
    for (const char* scratch : {"temp.fil", "DIR.LST"}) {
        dir.write("notes.txt", "the user's notes");
        ASSERT_EQ(link("notes.txt", scratch), 0);
        FileHandle out = file_open_write(scratch);
        file_write_line(out, "scratch");
        file_close(out);
        EXPECT_EQ(dir.read("notes.txt"), "the user's notes") << scratch;
        EXPECT_EQ(dir.read(scratch), "scratch\r\n") << scratch;
        unlink(scratch);
    }
}

// A result is made afresh too, beside the file it replaces and renamed over
// it: the other name of a hard link keeps its bytes, the new file has the
// permission bits of the old one, and no other file is left beside it.
TEST(Results, AreMadeAfreshWithThePermissionBitsOfTheFileTheyReplace) {
    TempDir dir;
    dir.write("keep.txt", "the user's own text");
    ASSERT_EQ(link("keep.txt", "page.asc"), 0);
    ASSERT_EQ(chmod("page.asc", 0600), 0);
    FileHandle out = file_open_write("PAGE.ASC");
    file_write_line(out, "new");
    file_close(out);
    EXPECT_EQ(dir.read("keep.txt"), "the user's own text");
    EXPECT_EQ(dir.read("page.asc"), "new\r\n");
    EXPECT_FALSE(dir.exists("PAGE.ASC")); // the existing name, found ignoring case
    struct stat st;
    ASSERT_EQ(stat("page.asc", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_nlink, 1u);
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 2); // keep.txt and page.asc
}

// The last step of a conversion: the intermediate file takes the result's
// name in one step, with the result's permission bits, but only while both
// names still lead to the files that were written; otherwise another program
// has replaced one of them, and nothing is renamed. It is the file kept open
// that takes the name, so a file put under the intermediate name between the
// check and the rename cannot.
TEST(Replace, RenamesOverTheResultOnlyWhileBothAreTheFilesWritten) {
    TempDir dir;
    auto written = [](const char* name, const char* text) {
        FileHandle out = file_open_write(name);
        file_write_line(out, text);
        KeptFile kept = file_keep_open(out);
        file_close(out);
        return kept;
    };
    KeptFile result = written("page.asc", "first pass");
    ASSERT_EQ(chmod("page.asc", 0640), 0);
    KeptFile scratch = written("temp.fil", "final");
    file_replace("temp.fil", scratch, "PAGE.ASC", result.identity());
    EXPECT_EQ(dir.read("page.asc"), "final\r\n");
    EXPECT_FALSE(dir.exists("temp.fil"));
    struct stat st;
    ASSERT_EQ(stat("page.asc", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1); // no name of the step's own is left

    // Either name leading elsewhere, or gone.
    KeptFile first = written("page.asc", "first pass");
    KeptFile last = written("temp.fil", "final");
    dir.write("other.fil", "another run's text");
    ASSERT_EQ(rename("other.fil", "temp.fil"), 0);
    EXPECT_EQ(error_of([&] { file_replace("temp.fil", last, "page.asc", first.identity()); }), 70);
    EXPECT_EQ(error_of([&] { file_replace("temp.fil", first, "page.asc", last.identity()); }), 70);
    EXPECT_EQ(dir.read("page.asc"), "first pass\r\n");
    EXPECT_EQ(dir.read("temp.fil"), "another run's text");
    EXPECT_EQ(error_of([&] { file_replace("temp.fil", last, "gone.asc", first.identity()); }), 53);
    ASSERT_EQ(unlink("temp.fil"), 0);
    EXPECT_EQ(error_of([&] { file_replace("temp.fil", last, "page.asc", first.identity()); }), 53);
}

// A file read is known by how it was found: by the real name of a file that
// answered to its alias, and, opened at a path as it stands, by no name rule
// at all.
TEST(Reading, TellsAnAliasAndOpensAPathAsItStands) {
    TempDir dir;
    dir.write("chapter10.htm", "text");
    dir.write("page.htm", "text");
    FileHandle by_alias = file_open_read("CHAPTE~1.HTM");
    EXPECT_EQ(file_alias_target(by_alias), "chapter10.htm");
    FileHandle by_name = file_open_read("PAGE.HTM");
    EXPECT_EQ(file_alias_target(by_name), "");
    file_close(by_alias);
    file_close(by_name);
    file_close(file_open_read_at(dir.path() + "/page.htm"));
    EXPECT_EQ(error_of([&] { file_open_read_at(dir.path() + "/PAGE.HTM"); }), 53);
    EXPECT_EQ(error_of([&] { file_open_read_at(dir.path() + "/CHAPTE~1.HTM"); }), 53);
}

// A file cut short while it is read ends with 62 when its end comes before
// the size it had when it was opened; one that grew is read to its new end.
TEST(Reading, AFileCutShortMeanwhileIs62AndOneThatGrewIsReadToItsEnd) {
    TempDir dir;
    std::string lines;
    for (int i = 0; i < 20000; ++i)
        lines += "line " + std::to_string(i) + "\r\n";
    dir.write("page.htm", lines);
    FileHandle in = file_open_read("page.htm");
    Text line;
    file_read_line(in, line);
    ASSERT_EQ(truncate("page.htm", static_cast<off_t>(lines.size() / 2)), 0);
    int code = 0;
    size_t read = 1;
    while (code == 0 && read < 20000) {
        code = error_of([&] {
            if (!file_at_end(in)) file_read_line(in, line);
        });
        ++read;
    }
    EXPECT_EQ(code, 62);
    file_close(in);

    dir.write("grown.htm", "first\r\nsecond\r\n");
    in = file_open_read("grown.htm");
    {
        int fd = open("grown.htm", O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "third\r\n", 7), 7);
        close(fd);
    }
    std::vector<std::string> got;
    while (!file_at_end(in))
        got.push_back(file_read_line(in));
    EXPECT_EQ(got, (std::vector<std::string>{"first", "second", "third"}));
    file_close(in);
}

// Only regular files are read or written: a device, a FIFO (with or without
// a reader) or a socket is refused at once, never waited for, whatever role
// its name plays.
TEST(OpenErrors, FilesThatAreNotRegularAre75) {
    TempDir dir;
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    int socket_fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket_fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socket_path = dir.path() + "/socket";
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    for (const char* name : {"/dev/zero", "/dev/null", "fifo", "socket"}) {
        EXPECT_EQ(error_of([&] { file_close(file_open_read(name)); }), 75) << name;
        EXPECT_EQ(error_of([&] { file_close(file_open_write(name)); }), 75) << name;
        EXPECT_EQ(error_of([&] { file_close(file_open_create(name, 1)); }), 75) << name;
    }
    // A FIFO that has a reader is refused for writing too.
    int reader = open("fifo", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(error_of([&] { file_close(file_open_write("fifo")); }), 75);
    close(reader);
    // The scratch names: refused and left in place.
    for (const char* scratch : {"temp.fil", "dir.lst"}) {
        ASSERT_EQ(rename("fifo", scratch), 0);
        EXPECT_EQ(error_of([&] { file_close(file_open_write(scratch)); }), 75) << scratch;
        EXPECT_EQ(error_of([&] { file_close(file_open_read(scratch)); }), 75) << scratch;
        struct stat st;
        ASSERT_EQ(lstat(scratch, &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << scratch;
        ASSERT_EQ(rename(scratch, "fifo"), 0);
    }
    close(socket_fd);
}

// An interruption recorded is acted on at the next buffer a read fills, even
// in the middle of a line that never ends.
TEST(Interruptions, EndAReadAtTheNextBuffer) {
    TempDir dir;
    dir.write("nuls.htm", std::string(1 << 20, '\0'));
    FileHandle in = file_open_read("nuls.htm");
    note_interrupt(SIGTERM);
    EXPECT_THROW(file_at_end(in), Interrupted);
    EXPECT_EQ(recorded_interrupt(), SIGTERM);
    clear_interrupt();
    Text line;
    file_read_line(in, line); // without one, the read goes on to the end
    EXPECT_EQ(line, "");
    EXPECT_TRUE(file_at_end(in));
    file_close(in);
}

TEST(Permissions, ReadOnlyAndUnreadableFilesAndDirectories) {
    TempDir dir;
    dir.write("ro.asc", "old");
    chmod("ro.asc", 0444);
    dir.write("secret.htm", "x");
    chmod("secret.htm", 0000);
    dir.make_directory("locked");
    dir.write("locked/page.htm", "x");
    chmod("locked", 0555);
    AsNobody nobody;
    if (!nobody.ready) GTEST_SKIP() << "cannot drop root privileges to test permissions";
    EXPECT_EQ(error_of([] { file_open_write("ro.asc"); }), 75);
    EXPECT_EQ(error_of([] { file_open_read("secret.htm"); }), 75);
    EXPECT_EQ(error_of([] { file_open_create("secret.htm", 1); }), 75);
    EXPECT_EQ(error_of([] { file_delete("locked\\page.htm"); }), 75);
    EXPECT_EQ(error_of([] { file_open_write("locked\\new.asc"); }), 75);
    EXPECT_EQ(error_of([] { file_rename("locked\\page.htm", "moved.htm"); }), 5);
    // A read-only file is opened for record access all the same.
    EXPECT_EQ(error_of([] { file_close(file_open_create("ro.asc", 1)); }), 0);
    EXPECT_EQ(dir.read("ro.asc"), "old");
}

TEST(OpenErrors, TooManyOpenFilesPerOperation) {
    TempDir dir;
    dir.write("in.htm", "x");
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit low = saved;
    low.rlim_cur = 32;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    int read_code = 0;
    for (int i = 0; i < 64 && read_code == 0; ++i)
        read_code = error_of([] { file_open_read("in.htm"); });
    int write_code = error_of([] { file_open_write("out.asc"); });
    int create_code = error_of([] { file_open_create("rec.dat", 1); });
    file_close_all();
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(read_code, 53);
    EXPECT_EQ(write_code, 67);
    EXPECT_EQ(create_code, 75);
}

TEST(SharingViolation, WritingARunningProgramIs70) {
    // The kernel refuses to open a running executable for writing.
    int code = error_of([] { file_close(file_open_create("/proc/self/exe", 1)); });
    if (code == 0) GTEST_SKIP() << "this kernel lets a running program be opened for writing";
    EXPECT_EQ(code, 70);
}

} // namespace
