// Random documents built from the constructs the filter knows, converted in
// process; the result must keep the promises of the output format whatever
// the input.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "support/engine_corpus.h"
#include "support/fake_devices.h"
#include "support/temp_dir.h"

namespace {

// Generates random lines and, while doing so, counts the dashed lines the converted text must
// hold. The test converts each document in one directory, then walks the result line by line,
// checking width, characters and blank lines, and compares the two counts at the end.
struct Document {
    std::string bytes;
    int rules = 0; // lines that must each give one dashed line
};

Document random_document(std::mt19937& random) {
    Document document;
    int lines = static_cast<int>(random() % 60);
    for (int l = 0; l < lines; ++l) {
        std::string line;
        bool rule = false;
        bool marker = false;
        // At least a quarter of the lines get no pieces, so runs of empty lines are common and the
        // check for blank neighbours has work to do.
        int pieces = static_cast<int>(random() % 4 == 0 ? 0 : random() % 40);
        for (int p = 0; p < pieces && line.size() < 600; ++p) {
            unsigned pick = static_cast<unsigned>(random() % 100);
            if (pick < 3) {
                line += pick == 0 ? "<hr>" : "<HR>";
                rule = true;
            } else if (pick == 3) {
                line += random() % 2 ? "<title>" : "Script Last Revised";
                marker = true;
            } else if (pick < 6) {
                line += std::string(20 + random() % 100, 'w'); // forces cuts
            } else if (pick == 6) {
                line += '\0'; // dropped when read
            } else {
                line += markup_fragments[random() % std::size(markup_fragments)];
            }
        }
        // Several rule tags on one line still count once, and a line that also holds a marker is
        // not counted at all.
        if (rule && !marker) ++document.rules;
        unsigned end = static_cast<unsigned>(random() % 10);
        document.bytes += line + (end == 0 ? "\n" : end == 1 ? "\r" : "\r\n");
    }
    return document;
}

TEST(RandomDocuments, KeepTheOutputFormat) {
    VirtualConsole console(true);
    TempDir dir;
    // The fixed seed gives the same documents on every run, so a failing round number can be
    // reproduced.
    std::mt19937 random(2024);
    const std::string dashes(73, '-');
    for (int round = 0; round < 300; ++round) {
        Document document = random_document(random);
        dir.write("page.htm", document.bytes);
        convert_document({"PAGE.HTM", "PAGE.ASC", {}});
        std::string result = dir.read("PAGE.ASC");
        SCOPED_TRACE("round " + std::to_string(round));

        int rules = 0;
        bool previous_blank = false;
        size_t at = 0;
        while (at < result.size()) {
            size_t end = result.find("\r\n", at);
            // This must stop the test: npos + 2 wraps round to 1, and the loop would start over
            // near the beginning.
            ASSERT_NE(end, std::string::npos) << "a line without CR LF";
            std::string line = result.substr(at, end - at);
            at = end + 2;
            EXPECT_LE(line.size(), 80u) << line;
            EXPECT_NE(line, "X");
            for (char c : line) {
                EXPECT_NE(c, '<') << line;
                // Where char is signed, byte 0xE9 would compare as -23 and fail without the cast.
                EXPECT_GE(static_cast<unsigned char>(c), 32) << line;
            }
            bool blank = line.empty() || line == " ";
            EXPECT_FALSE(blank && previous_blank) << "two blank lines in a row";
            previous_blank = blank;
            if (line == dashes) ++rules;
        }
        EXPECT_EQ(rules, document.rules);
        EXPECT_EQ(dir.read("page.htm"), document.bytes);
        EXPECT_FALSE(dir.exists("temp.fil"));
    }
}

} // namespace
