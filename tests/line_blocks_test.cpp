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

#include "support/plain_lines.h"
#include "text/line_blocks.h"

namespace {

std::string plain_list(std::string_view bytes) {
    PlainLines plain = plain_lines(bytes);
    std::string all;
    for (const std::string& line : plain.lines)
        all += line + "|";
    return plain.over_long ? all + "<over long>" : all;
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
        ASSERT_EQ(walked_lines(bytes), plain_list(bytes))
            << "round " << round << ", length " << bytes.size();
    }
}

TEST(BlockLines, ALineLongerThanTheTextLimitIsOverLong) {
    for (size_t length : {size_t(text_max), size_t(text_max) + 1}) {
        std::string bytes = "first\r\n" + std::string(length, 'x') + "\r\nlast\r\n";
        EXPECT_EQ(walked_lines(bytes), plain_list(bytes)) << length;
    }
}

} // namespace
