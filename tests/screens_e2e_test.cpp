// The built program in a scratch directory, output to a pipe: the screens
// come out as plain text and the exit status says how the run ended.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Outcome {
    int status = -1;
    std::string output;
};

class ProgramRun : public ::testing::Test {
  protected:
    std::filesystem::path dir;

    void SetUp() override {
        char name[] = "/tmp/veldo-screens-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Runs the program in `dir` with these arguments, input from /dev/null.
    Outcome run_veldo(std::vector<std::string> arguments) {
        int out[2];
        if (pipe(out) != 0) return {};
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDONLY);
            if (null < 0 || dup2(null, 0) < 0 || dup2(out[1], 1) < 0 || dup2(out[1], 2) < 0 ||
                chdir(dir.c_str()) != 0)
                _exit(127);
            close(out[0]);
            std::vector<char*> argv{const_cast<char*>(VELDO_BINARY)};
            for (auto& a : arguments)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(VELDO_BINARY, argv.data());
            _exit(127);
        }
        close(out[1]);
        Outcome result;
        char buffer[4096];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0)
            result.output.append(buffer, static_cast<size_t>(n));
        close(out[0]);
        int wstatus = 0;
        if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
            result.status = WEXITSTATUS(wstatus);
        return result;
    }
};

TEST_F(ProgramRun, TwoWordsEndOnTheRefusalBox) {
    Outcome r = run_veldo({"page", "other"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("ERROR CONDITION"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Multiple arguments given: must provide HTML document name only"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("Processing Not Completed Due To Error or No File Selected"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos); // no escape sequences
}

TEST_F(ProgramRun, AMissingDocumentEndsOnTheErrorScreen) {
    Outcome r = run_veldo({"missing"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("An error has occurred! Error number  53"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("Error on or near line  712"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("File Not Found"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Error in Veldo Program"), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "MISSING.ASC"));
}

} // namespace
