// Faults of a real file system met by the built program: each run goes to
// the error screen with the code and statement number of the failing step,
// exits with status 1, leaves on disk exactly what the conversion had
// written by then, never changes the source and touches no other file.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

// A document whose result is itself: plain lines, no markup, no blank runs.
const std::string document = "First line\r\nSecond line\r\n";
const std::string result = document;

class Faults : public ::testing::Test {
  protected:
    ScratchDirectory dir;
    Tree before;

    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        write_file(dir / "PAGE.HTM", document);
        write_file(dir / "OTHER.TXT", "a file of the user's own\r\n");
        write_file(dir / "NOTES.HTM", "<p>another document</p>\r\n");
    }

    void remember() { before = snapshot(dir.path()); }

    // The run ended on the error screen with this code and statement.
    static void expect_error(const ProgramResult& r, int code, int statement) {
        EXPECT_EQ(r.exit_status, 1) << r.output;
        EXPECT_EQ(r.error_code, code) << r.output;
        EXPECT_EQ(r.error_statement, statement) << r.output;
    }

    // Nothing changed on disk but the entries named.
    void expect_untouched_except(const std::vector<std::string>& changes = {}) {
        EXPECT_EQ(tree_differences(before, snapshot(dir.path()), changes), "");
    }

    // Nothing changed on disk; or, when the first pass was complete, only its
    // result, which is whole.
    void expect_untouched_but_the_first_pass(bool first_pass_written) {
        if (first_pass_written) {
            EXPECT_EQ(read_file(dir / "PAGE.ASC"), result);
            expect_untouched_except({"PAGE.ASC"});
        } else {
            expect_untouched_except();
        }
    }
};

#define SKIP_UNLESS_PERMISSIONS_MEAN_SOMETHING()                                                   \
    do {                                                                                           \
        std::string reason = permission_skip_reason();                                             \
        if (!reason.empty()) GTEST_SKIP() << "permission test skipped: " << reason;                \
    } while (0)

// Faults met before anything is written: nothing at all changes.
struct OpenFault {
    const char* name;
    std::vector<std::string> arguments;
    int code;
    int statement;
    friend void PrintTo(const OpenFault& c, std::ostream* os) { *os << c.name; }
};

class SourceFaults : public Faults, public ::testing::WithParamInterface<OpenFault> {};

TEST_P(SourceFaults, EndOnTheErrorScreenWithNothingWritten) {
    fs::create_directory(dir / "SUB.HTM");
    write_file(dir / "BOXED.HTM", document);
    fs::create_directory(dir / "BOXED.ASC");
    remember();
    ProgramResult r = run_program_in(dir.path(), GetParam().arguments);
    expect_error(r, GetParam().code, GetParam().statement);
    expect_untouched_except();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SourceFaults,
    ::testing::Values(OpenFault{"MissingSource", {"MISSING"}, 53, 712},
                      OpenFault{"MissingDirectory", {"NODIR\\PAGE"}, 76, 712},
                      OpenFault{"MissingDirectoryWithSlash", {"nodir/page.htm"}, 76, 712},
                      OpenFault{"DirectoryAsSource", {"SUB.HTM"}, 75, 712},
                      OpenFault{"DirectoryAsOutput", {"BOXED"}, 75, 715},
                      OpenFault{"Wildcard", {"PA?E"}, 64, 712},
                      OpenFault{"DriveLetter", {"C:PAGE"}, 68, 712}),
    [](const auto& row) { return std::string(row.param.name); });

// Files and directories the run may not use, as a user without the rights
// meets them: each ends at the step that opens them.
struct PermissionFault {
    const char* name;
    void (*deny)(const fs::path& dir); // takes the rights away, in `dir` given to nobody
    int code;
    int statement;
    bool first_pass_written; // the result of the first pass is complete
    friend void PrintTo(const PermissionFault& c, std::ostream* os) { *os << c.name; }
};

class PermissionFaults : public Faults, public ::testing::WithParamInterface<PermissionFault> {};

TEST_P(PermissionFaults, EndAtTheStepThatOpens) {
    SKIP_UNLESS_PERMISSIONS_MEAN_SOMETHING();
    const PermissionFault& c = GetParam();
    c.deny(dir.path());
    remember();
    ProgramResult r = run_program_in(dir.path(), {"PAGE"}, as_nobody());
    expect_error(r, c.code, c.statement);
    expect_untouched_but_the_first_pass(c.first_pass_written);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PermissionFaults,
    ::testing::Values(PermissionFault{"UnreadableSource",
                                      [](const fs::path& d) {
                                          chmod((d / "PAGE.HTM").c_str(), 0200);
                                          give_to_nobody(d);
                                      },
                                      75, 712, false},
                      // An older result keeps its content.
                      PermissionFault{"ReadOnlyOutput",
                                      [](const fs::path& d) {
                                          write_file(d / "PAGE.ASC", "an older result\r\n");
                                          chmod((d / "PAGE.ASC").c_str(), 0444);
                                          give_to_nobody(d);
                                      },
                                      75, 715, false},
                      // Nothing is created.
                      PermissionFault{"ReadOnlyDirectory",
                                      [](const fs::path& d) {
                                          give_to_nobody(d);
                                          chmod(d.c_str(), 0555);
                                      },
                                      75, 715, false},
                      // A scratch file of an earlier run, after the first pass.
                      PermissionFault{"ReadOnlyScratchFile",
                                      [](const fs::path& d) {
                                          write_file(d / "temp.fil",
                                                     "scratch of an earlier run\r\n");
                                          chmod((d / "temp.fil").c_str(), 0444);
                                          give_to_nobody(d);
                                      },
                                      75, 740, true}),
    [](const auto& row) { return std::string(row.param.name); });

// A result name that is a symbolic link is refused before anything is
// written: the link and what it points to stay as they were.
class ResultLink : public Faults, public ::testing::WithParamInterface<const char*> {};

TEST_P(ResultLink, Is75At715AndIsNotFollowed) {
    fs::create_symlink(GetParam(), dir / "PAGE.ASC");
    remember();
    ProgramResult r = run_program_in(dir.path(), {"PAGE"});
    expect_error(r, 75, 715);
    expect_untouched_except();
}

INSTANTIATE_TEST_SUITE_P(Rows, ResultLink,
                         ::testing::Values("OTHER.TXT", "NEWFILE.TXT", "/dev/full"),
                         [](const auto& row) {
                             std::string name = row.param;
                             return name == "OTHER.TXT"     ? std::string("ToAUserFile")
                                    : name == "NEWFILE.TXT" ? std::string("Dangling")
                                                            : std::string("ToADevice");
                         });

// A file that is not a regular one, under the name of the document, the
// result or a scratch file, is refused at once (75) instead of being waited
// for or read without end, and is left in place.
struct OddFile {
    const char* name;
    const char* file;
    char kind; // 'p' FIFO, 's' socket, 'c' the zero device made here, 'z' a link to /dev/zero
    std::vector<std::string> arguments;
    int statement;
    friend void PrintTo(const OddFile& c, std::ostream* os) { *os << c.name; }
};

class OddFiles : public Faults, public ::testing::WithParamInterface<OddFile> {};

TEST_P(OddFiles, Are75AtTheStepThatOpensThem) {
    const OddFile& c = GetParam();
    fs::path path = dir / c.file;
    fs::remove(path);
    switch (c.kind) {
    case 'p': ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno); break;
    case 's': {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.string().size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd);
        break;
    }
    case 'c':
        if (mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0)
            GTEST_SKIP() << "cannot make a device here: " << std::strerror(errno);
        break;
    case 'z': fs::create_symlink("/dev/zero", path); break;
    }
    remember();
    ProgramResult r = run_program_in(dir.path(), c.arguments);
    expect_error(r, 75, c.statement);
    expect_untouched_but_the_first_pass(c.statement == 740);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OddFiles,
    ::testing::Values(OddFile{"FifoDocument", "PAGE.HTM", 'p', {"PAGE"}, 712},
                      OddFile{"SocketDocument", "PAGE.HTM", 's', {"PAGE"}, 712},
                      OddFile{"DeviceDocument", "PAGE.HTM", 'c', {"PAGE"}, 712},
                      OddFile{"LinkToZeroDocument", "PAGE.HTM", 'z', {"PAGE"}, 712},
                      OddFile{"FifoResult", "PAGE.ASC", 'p', {"PAGE"}, 715},
                      OddFile{"DeviceResult", "PAGE.ASC", 'c', {"PAGE"}, 715},
                      OddFile{"FifoScratchFile", "temp.fil", 'p', {"PAGE"}, 740},
                      OddFile{"SocketScratchFile", "temp.fil", 's', {"PAGE"}, 740},
                      OddFile{"DeviceScratchFile", "temp.fil", 'c', {"PAGE"}, 740},
                      OddFile{"FifoListing", "dir.lst", 'p', {}, 600},
                      OddFile{"SocketListing", "dir.lst", 's', {}, 600},
                      OddFile{"DeviceListing", "dir.lst", 'c', {}, 600}),
    [](const auto& row) { return std::string(row.param.name); });

// A temp.fil left behind is made afresh: a hard link's other name keeps its
// bytes, and the result is exact.
TEST_F(Faults, ScratchFileThatIsAHardLinkLeavesItsOtherNameAlone) {
    fs::create_hard_link(dir / "OTHER.TXT", dir / "temp.fil");
    remember();
    ProgramResult r = run_program_in(dir.path(), {"PAGE"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(read_file(dir / "PAGE.ASC"), result);
    expect_untouched_except({"PAGE.ASC", "temp.fil"});
    EXPECT_FALSE(fs::exists(dir / "temp.fil"));
}

// A run that ends on the error screen after the menu wrote its listing
// leaves no listing behind.
TEST_F(Faults, ErrorAfterTheMenuLeavesNoListing) {
    fs::remove(dir / "NOTES.HTM");
    fs::remove(dir / "PAGE.HTM");
    ASSERT_EQ(mkfifo((dir / "PAGE.HTM").c_str(), 0600), 0);
    remember();
    ProgramOptions answer;
    answer.input = "1\n";
    ProgramResult r = run_program_in(dir.path(), {}, answer);
    expect_error(r, 75, 712);
    expect_untouched_except();
}

TEST_F(Faults, FullDiskInTheFirstPassKeepsThePartialResult) {
    std::string reason = tmpfs_skip_reason();
    if (!reason.empty()) GTEST_SKIP() << "full-disk test skipped: " << reason;
    // Document and result on a disk with room for the document and a part
    // of the result.
    ScratchDirectory left;
    std::string big;
    for (int i = 0; i < 700; ++i)
        big += "Line " + std::to_string(100000 + i) + " of a document too big for the disk\r\n";
    fs::path cwd = dir / "small";
    fs::create_directory(cwd);
    ProgramOptions small_disk;
    small_disk.tmpfs_kib = 64;
    small_disk.tmpfs_copy = left.path();
    small_disk.tmpfs_files = {{"BIG.HTM", big}};
    ProgramResult r = run_program_in(cwd, {"BIG"}, small_disk);
    expect_error(r, 61, 715);
    EXPECT_EQ(read_file(left / "BIG.HTM"), big);
    std::string partial = read_file(left / "BIG.ASC");
    EXPECT_GT(partial.size(), 0u);
    EXPECT_LT(partial.size(), big.size());
    EXPECT_EQ(big.compare(0, partial.size(), partial), 0);
    EXPECT_EQ(snapshot(left.path()).size(), 2u) << "no temp.fil: the second pass never began";
}

TEST_F(Faults, FullDiskInTheSecondPassIs61At744AndKeepsTheFirstPass) {
    std::string reason = tmpfs_skip_reason();
    if (!reason.empty()) GTEST_SKIP() << "full-disk test skipped: " << reason;
    // The document, its result and temp.fil beside it on a tmpfs with room
    // for the first two only.
    ScratchDirectory left;
    std::string big;
    for (int i = 0; i < 2000; ++i)
        big += "Line " + std::to_string(100000 + i) + " of a document too big for the disk\r\n";
    fs::path cwd = dir / "small";
    fs::create_directory(cwd);
    ProgramOptions small_disk;
    small_disk.tmpfs_kib = 256;
    small_disk.tmpfs_copy = left.path();
    small_disk.tmpfs_files = {{"BIG.HTM", big}};
    ProgramResult r = run_program_in(cwd, {"BIG"}, small_disk);
    expect_error(r, 61, 744);
    EXPECT_EQ(read_file(left / "BIG.HTM"), big);
    EXPECT_EQ(read_file(left / "BIG.ASC"), big); // the first-pass result stays
    // temp.fil holds a part of the result from its start.
    std::string partial = read_file(left / "temp.fil");
    EXPECT_GT(partial.size(), 0u);
    EXPECT_LT(partial.size(), big.size());
    EXPECT_EQ(big.compare(0, partial.size(), partial), 0);
    EXPECT_EQ(snapshot(left.path()).size(), 3u) << "nothing but the three files on the small disk";
}

// The intermediate file goes beside the result, so a document on another
// file system than the current directory is converted there, and the
// current directory is left alone.
TEST_F(Faults, DocumentOnAnotherFileSystemIsConvertedBesideItself) {
    struct stat here, there;
    if (stat("/dev/shm", &there) != 0 || stat(dir.path().c_str(), &here) != 0 ||
        here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system: /dev/shm is missing or on the same one as /tmp";
    char name[] = "/dev/shm/veldo-faults-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr) << std::strerror(errno);
    fs::path docs = name;
    write_file(docs / "PAGE.HTM", document);
    write_file(docs / "PAGE.ASC", "an older result\r\n");
    remember();
    ProgramResult r = run_program_in(dir.path(), {(docs / "PAGE.HTM").string()});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(read_file(docs / "PAGE.HTM"), document);
    EXPECT_EQ(read_file(docs / "PAGE.ASC"), result);
    EXPECT_EQ(snapshot(docs).size(), 2u) << "no scratch file left beside the result";
    expect_untouched_except();
    fs::remove_all(docs);
}

TEST_F(Faults, TooManyOpenFilesFailAtTheStepThatOpens) {
    // With fewer and fewer descriptors allowed, the open that no longer gets
    // one fails at its own step: the source with 53 (a reason the table does
    // not name) or 67, the output with 67; with enough the run completes.
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "skipped under the sanitizers: UndefinedBehaviorSanitizer's check of a "
                    "dynamic type needs a free descriptor of its own and reports a false fault "
                    "when the run has used them all (the plain build runs this test)";
#endif
    std::vector<int> statements;
    for (long limit = 3; limit <= 32; ++limit) {
        fs::remove(dir / "PAGE.ASC");
        fs::remove(dir / "temp.fil");
        ProgramOptions few_files;
        few_files.max_open_files = limit;
        ProgramResult r = run_program_in(dir.path(), {"PAGE"}, few_files);
        if (r.exit_status == 127) continue; // too few for the program's libraries to load
        if (r.exit_status == 0) {
            EXPECT_EQ(read_file(dir / "PAGE.ASC"), result);
            statements.push_back(0);
            break;
        }
        EXPECT_EQ(r.exit_status, 1) << r.output;
        if (r.error_statement == 712)
            EXPECT_TRUE(r.error_code == 53 || r.error_code == 67) << r.output;
        else
            EXPECT_EQ(r.error_code, 67) << r.output;
        statements.push_back(r.error_statement);
        if (HasFailure()) break;
    }
    ASSERT_FALSE(statements.empty()) << "the program never started";
    EXPECT_EQ(statements.back(), 0) << "the run never completed";
    EXPECT_NE(std::find(statements.begin(), statements.end(), 715), statements.end())
        << "no run failed opening the output";
    EXPECT_TRUE(std::is_sorted(statements.begin(), statements.end() - 1));
    EXPECT_EQ(read_file(dir / "PAGE.HTM"), document);
}

TEST_F(Faults, LineBeyondTheTextLimitIs5At715AndKeepsTheLinesBefore) {
    write_file(dir / "PAGE.HTM", "Kept line\r\n" + std::string(40000, 'a') + "\r\nLost line\r\n");
    remember();
    ProgramResult r = run_program_in(dir.path(), {"PAGE"});
    expect_error(r, 5, 715);
    EXPECT_EQ(read_file(dir / "PAGE.ASC"), "Kept line\r\n");
    expect_untouched_except({"PAGE.ASC"});
}

// The output name denotes the source, which is open for reading: 55, and
// the source is not emptied.
struct SameFile {
    const char* name;
    const char* argument;
    const char* link; // PAGE.ASC made a link to PAGE.HTM: "hard", "symbolic" or none
    friend void PrintTo(const SameFile& c, std::ostream* os) { *os << c.name; }
};

class OutputIsTheSource : public Faults, public ::testing::WithParamInterface<SameFile> {};

TEST_P(OutputIsTheSource, Is55At715AndLeavesTheSourceAlone) {
    write_file(dir / "A.ASC", document);
    write_file(dir / "b.asc", document);
    std::string link = GetParam().link;
    if (link == "hard") fs::create_hard_link(dir / "PAGE.HTM", dir / "PAGE.ASC");
    if (link == "symbolic") fs::create_symlink("PAGE.HTM", dir / "PAGE.ASC");
    remember();
    ProgramResult r = run_program_in(dir.path(), {GetParam().argument});
    expect_error(r, 55, 715);
    EXPECT_EQ(read_file(dir / "PAGE.HTM"), document);
    expect_untouched_except();
}

INSTANTIATE_TEST_SUITE_P(Rows, OutputIsTheSource,
                         ::testing::Values(SameFile{"OneLetterAsc", "A.ASC", ""},
                                           SameFile{"OneLetterAscLowerCase", "b.asc", ""},
                                           SameFile{"HardLink", "PAGE", "hard"},
                                           SameFile{"SymbolicLink", "PAGE", "symbolic"}),
                         [](const auto& row) { return std::string(row.param.name); });

// temp.fil as a symbolic link is refused, never followed: whatever it points
// to stays as it was, and nothing is created there.
struct ScratchLink {
    const char* name;
    const char* target;
    // A link to the document itself is the document under the scratch name:
    // writing it would destroy the document, so it counts as open (55).
    int code;
    friend void PrintTo(const ScratchLink& c, std::ostream* os) { *os << c.name; }
};

class ScratchFileLink : public Faults, public ::testing::WithParamInterface<ScratchLink> {};

TEST_P(ScratchFileLink, Is75At740AndIsNotFollowed) {
    fs::create_directory(dir / "SUB");
    fs::create_symlink(GetParam().target, dir / "temp.fil");
    remember();
    ProgramResult r = run_program_in(dir.path(), {"PAGE"});
    expect_error(r, GetParam().code, 740);
    EXPECT_EQ(read_file(dir / "PAGE.ASC"), result);
    expect_untouched_except({"PAGE.ASC"});
}

INSTANTIATE_TEST_SUITE_P(Rows, ScratchFileLink,
                         ::testing::Values(ScratchLink{"ToAUserFile", "OTHER.TXT", 75},
                                           ScratchLink{"ToTheSource", "PAGE.HTM", 55},
                                           ScratchLink{"Dangling", "NEWFILE.TXT", 75},
                                           ScratchLink{"DanglingIntoADirectory", "SUB/x", 75},
                                           ScratchLink{"ToADirectory", "SUB", 75}),
                         [](const auto& row) { return std::string(row.param.name); });

// The listing file of the document menu is a scratch file too: a link
// under its name is refused before anything is written through it.
TEST_F(Faults, ListingFileLinkIs75At600AndIsNotFollowed) {
    fs::create_symlink("OTHER.TXT", dir / "dir.lst");
    remember();
    ProgramResult r = run_program_in(dir.path(), {});
    expect_error(r, 75, 600);
    expect_untouched_except();
}

// Nobody reads the screen any more (the pipe is closed): the conversion
// goes on to its end all the same.
TEST_F(Faults, ScreenOutputGoneStillConverts) {
    remember();
    ProgramProcess process = start_program(dir.path(), {"PAGE"});
    ASSERT_GT(process.pid, 0);
    close(process.output_fd);
    process.output_fd = -1;
    ProgramResult r = finish_program(process);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(read_file(dir / "PAGE.ASC"), result);
    expect_untouched_except({"PAGE.ASC"});
}

} // namespace
