// The built program in a scratch directory, output to a pipe: the screens
// come out as plain text and the exit status says how the run ended.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace {

class ProgramRun : public ::testing::Test {
  protected:
    ScratchDirectory dir;

    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

    // Runs the program in `dir` with these arguments, input from /dev/null.
    ProgramResult run_veldo(const std::vector<std::string>& arguments) {
        return run_program_in(dir.path(), arguments);
    }
};

TEST_F(ProgramRun, TwoWordsEndOnTheRefusalBox) {
    ProgramResult r = run_veldo({"page", "other"});
    EXPECT_EQ(r.exit_status, 1);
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
    ProgramResult r = run_veldo({"missing"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.output.find("An error has occurred! Error number  53"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("Error on or near line  712"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("File Not Found"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Error in Veldo Program"), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "MISSING.ASC"));
}

} // namespace
