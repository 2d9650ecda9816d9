// Runs the built program as a user would, in a scratch directory, with its
// output going to a file (plain mode) and nothing on its input.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/case_name.h"
#include "support/temp_dir.h"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string fixture(const std::string& name) {
    return read_file(std::string(VELDO_FIXTURES) + "/" + name);
}

struct Ending {
    int status = -1;
    std::string printed;
};

// Runs veldo with `arguments` in the current directory.
Ending run_veldo(const std::vector<std::string>& arguments) {
    char printed_path[] = "/tmp/veldo-e2e-out-XXXXXX";
    int printed_fd = mkstemp(printed_path);
    if (printed_fd < 0) return {};
    std::vector<char*> argv{const_cast<char*>(VELDO_BINARY)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int none = open("/dev/null", O_RDONLY);
        dup2(none, STDIN_FILENO);
        dup2(printed_fd, STDOUT_FILENO);
        dup2(printed_fd, STDERR_FILENO);
        execv(VELDO_BINARY, argv.data());
        _exit(127);
    }
    close(printed_fd);
    Ending ending;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        ending.status = WEXITSTATUS(status);
    ending.printed = read_file(printed_path);
    unlink(printed_path);
    return ending;
}

struct ConvertCase {
    const char* source;   // in the fixtures
    const char* argument; // as typed
    const char* output;   // written by the program
    const char* expected; // in the fixtures
};

void PrintTo(const ConvertCase& c, std::ostream* out) {
    *out << c.argument << " gives " << c.output;
}

class EndToEnd : public testing::TestWithParam<ConvertCase> {};

TEST_P(EndToEnd, ConvertsByteForByte) {
    const ConvertCase& c = GetParam();
    TempDir dir;
    std::string source = fixture(c.source);
    ASSERT_FALSE(source.empty()) << c.source;
    std::string on_disk = c.source;
    on_disk = on_disk.substr(on_disk.rfind('/') + 1);
    dir.write(on_disk, source);

    Ending ending = run_veldo({c.argument});
    EXPECT_EQ(ending.status, 0) << ending.printed;
    EXPECT_EQ(dir.read(c.output), fixture(c.expected));
    EXPECT_EQ(dir.read(on_disk), source);
    EXPECT_FALSE(dir.exists("temp.fil"));
    EXPECT_EQ(ending.printed.find('\x1b'), std::string::npos) << "escape sequence in plain mode";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EndToEnd,
                         testing::Values(
                             // Every construct of the filter, found by its name in upper case.
                             ConvertCase{"page.htm", "page", "PAGE.ASC", "PAGE.ASC"},
                             // CR, LF and CR LF line ends, NUL, control bytes, bytes above 127,
                             // a last line without its end and data after Ctrl-Z.
                             ConvertCase{"bytes.htm", "Bytes.htm", "BYTES.ASC", "BYTES.ASC"},
                             // The README's first command on the bundled example.
                             ConvertCase{"../../examples/sample.htm", "sample", "SAMPLE.ASC",
                                         "SAMPLE.ASC"}),
                         [](const auto& row) { return case_name(row.index, row.param.argument); });

TEST(EndToEndFailures, EndWithStatusOneAndKeepWhatWasWritten) {
    TempDir dir;
    std::string long_document = "before\r\n" + std::string(901, 'a') + "\r\nafter\r\n";
    dir.write("long.htm", long_document);
    Ending ending = run_veldo({"long"});
    EXPECT_EQ(ending.status, 1);
    EXPECT_EQ(dir.read("LONG.ASC"), "before\r\n");
    EXPECT_EQ(dir.read("long.htm"), long_document);

    ending = run_veldo({"missing"});
    EXPECT_EQ(ending.status, 1);
    EXPECT_NE(ending.printed.find("53"), std::string::npos) << ending.printed;
    EXPECT_NE(ending.printed.find("712"), std::string::npos) << ending.printed;
    EXPECT_FALSE(dir.exists("MISSING.ASC"));

    ending = run_veldo({"nowhere/page"});
    EXPECT_EQ(ending.status, 1);
    EXPECT_NE(ending.printed.find("76"), std::string::npos) << ending.printed;

    ending = run_veldo({".htm"}); // no name before the extension
    EXPECT_EQ(ending.status, 1);
    EXPECT_FALSE(dir.exists(".ASC"));
}

} // namespace
