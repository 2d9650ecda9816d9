// Memory that runs out ends the run on the error screen with code 7 and the
// number of the step that asked for it, as any other error of that step:
// the built program with the memory seam preloaded, every allocation above
// a size failing.
#include <gtest/gtest.h>

#include <string>

#include "support/program_run.h"

namespace {

struct MemoryCase {
    const char* name;
    size_t fails_above; // bytes
    int statement;      // the step on the error screen
};

class OutOfMemory : public testing::TestWithParam<MemoryCase> {};

TEST_P(OutOfMemory, EndsOnTheErrorScreenWithCodeSeven) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer's allocator answers operator new without malloc";
#endif
    const MemoryCase& c = GetParam();
    ScratchDirectory dir;
    // Large enough for blocks of full size: a small document's are only as
    // large as the document.
    std::string document;
    while (document.size() < 256 * 1024)
        document += "<P>A paragraph\r\nof two lines\r\n";
    write_file(dir / "PAGE.HTM", document);
    ProgramResult r =
        run_program_in(dir.path(), {"PAGE"}, with_malloc_failing_above(c.fails_above));
    EXPECT_EQ(r.exit_status, 1) << r.output;
    EXPECT_EQ(r.error_code, 7) << r.output;
    EXPECT_EQ(r.error_statement, c.statement) << r.output;
    EXPECT_NE(r.output.find("Error in Veldo Program"), std::string::npos) << r.output;
    EXPECT_EQ(read_file(dir / "PAGE.HTM"), document);
}

INSTANTIATE_TEST_SUITE_P(Steps, OutOfMemory,
                         testing::Values(
                             // The first pass's blocks, when the result is being written.
                             MemoryCase{"FirstPass", 64 * 1024, 715},
                             // The second pass's larger blocks, once the first pass is through.
                             MemoryCase{"SecondPass", 100 * 1024, 744}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
