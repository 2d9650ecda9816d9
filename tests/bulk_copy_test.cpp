// The second pass copies the lines it keeps straight out of the blocks it
// reads. A document whose first-pass result spans many blocks, with blank
// runs at every offset from the block ends, must convert as a line-by-line
// copy would.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "convert/convert.h"
#include "support/fake_devices.h"
#include "support/temp_dir.h"
#include "text/files.h"

namespace {

TEST(BulkSecondPass, CopiesAsLineByLine) {
    VirtualConsole console(true);
    TempDir dir;
    std::mt19937 random(99);
    // Lines the filter leaves as they stand, empty lines, and title lines,
    // which become the marker: not written, yet they end a blank run in the
    // first pass, so that an empty line, a title and an empty line leave two
    // empty lines for the second pass to join.
    std::string source, expected;
    bool blank_seen = false; // first pass
    int blank_run = 0;       // second pass
    auto second_pass = [&](const std::string& line) {
        blank_run = line.empty() ? blank_run + 1 : 0;
        if (blank_run < 2) expected += line + "\r\n";
    };
    while (expected.size() < 300000) {
        unsigned pick = random() % 8;
        std::string line = pick < 3   ? ""
                           : pick < 5 ? "<TITLE>t</TITLE>"
                                      : std::string(static_cast<size_t>(1 + random() % 79),
                                                    static_cast<char>('a' + random() % 26));
        source += line + "\r\n";
        if (line.starts_with("<TITLE>")) {
            blank_seen = false;
            continue;
        }
        if (!(line.empty() && blank_seen)) second_pass(line);
        blank_seen = line.empty();
    }
    dir.write("big.htm", source);
    convert_document({"BIG.HTM", "BIG.ASC", {}});
    EXPECT_TRUE(dir.read("BIG.ASC") == expected) << "the result differs from a line-by-line copy";
}

} // namespace
