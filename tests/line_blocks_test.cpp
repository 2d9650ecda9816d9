// The cutting of a block into its lines against a plain reading of the
// line-file rules, byte by byte: blocks dense in CRs, LFs and NULs, of every
// length across the groups of 16 and 8 bytes the search reads at once, held
// in buffers of their exact size.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "text/line_blocks.h"

namespace {

// The lines of `bytes` as the rules make them, each followed by "|"; a line
// longer than text_max ends the list with "<over long>". A last line without
// its line end counts when it has a byte, even if only NULs.
std::string plain_lines(std::string_view bytes) {
    std::string all, line;
    size_t i = 0;
    while (i < bytes.size()) {
        char c = bytes[i++];
        if (c == '\r' || c == '\n' || c == data_end_byte) {
            if (c == '\r' && i < bytes.size() && bytes[i] == '\n') ++i;
            all += line + "|";
            line.clear();
            continue;
        }
        if (c != '\0') line += c;
        if (line.size() > static_cast<size_t>(text_max)) return all + "<over long>";
    }
    if (!line.empty() || (bytes.size() > 0 && bytes.back() == '\0')) all += line + "|";
    return all;
}

std::string walked_lines(std::string_view bytes) {
    auto copy = std::make_unique<char[]>(bytes.size());
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    LineBlock block;
    block.data = copy.get();
    block.size = bytes.size();
    Text spare;
    BlockLines lines(block, spare);
    std::string all;
    std::string_view text;
    for (;;) {
        BlockLines::Step step = lines.next(text);
        if (step == BlockLines::done) return all;
        if (step == BlockLines::over_long) return all + "<over long>";
        all += std::string(text) + "|";
    }
}

TEST(BlockLines, CutsAsThePlainRulesAtEveryLengthAndPlace) {
    std::mt19937 random(17);
    for (int round = 0; round < 20000; ++round) {
        std::string bytes(random() % 300, 'a');
        for (char& c : bytes)
            c = "ab\r\n\0\t "[random() % (random() % 2 ? 7 : 3)];
        ASSERT_EQ(walked_lines(bytes), plain_lines(bytes))
            << "round " << round << ", length " << bytes.size();
    }
}

TEST(BlockLines, ALineLongerThanTheTextLimitIsOverLong) {
    for (size_t length : {size_t(text_max), size_t(text_max) + 1}) {
        std::string bytes = "first\r\n" + std::string(length, 'x') + "\r\nlast\r\n";
        EXPECT_EQ(walked_lines(bytes), plain_lines(bytes)) << length;
    }
}

} // namespace
