// The line scanner against a plain search for every pattern: on lines held in
// heap buffers of their exact size (so that AddressSanitizer sees any read
// past the end), after edits, and for both forms of its candidate search.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "convert/line_scan.h"

namespace {

uint32_t plain_find(std::string_view line, LinePattern p) {
    size_t at = line.find(pattern_text(p));
    return at == std::string_view::npos ? not_found : static_cast<uint32_t>(at);
}

// A copy of `text` in a buffer of exactly its size, with nothing after it.
class ExactBuffer {
  public:
    explicit ExactBuffer(std::string_view text)
        : bytes_(new char[text.size()]), size_(text.size()) {
        std::memcpy(bytes_.get(), text.data(), text.size());
    }
    std::string_view view() const { return {bytes_.get(), size_}; }

  private:
    std::unique_ptr<char[]> bytes_;
    size_t size_;
};

void expect_scan_finds_all(std::string_view line) {
    ExactBuffer buffer(line);
    LineScan scan;
    scan_line(buffer.view(), scan);
    for (int k = 0; k < pattern_count; ++k) {
        auto p = static_cast<LinePattern>(k);
        ASSERT_EQ(scan.first[p], plain_find(line, p))
            << "pattern '" << pattern_text(p) << "' in [" << line << "]";
    }
}

// Bytes that make up the patterns and their near misses.
std::string random_line(std::mt19937& random, size_t length) {
    static const char alphabet[] = "<>/&\"=pPeEmMhHrRqQuUoOtTiIlLfFcs aLvd";
    std::string line(length, ' ');
    for (char& c : line)
        c = alphabet[random() % (sizeof alphabet - 1)];
    // Whole patterns now and then, so that every one is found somewhere.
    for (int i = 0; i < 3; ++i) {
        if (random() % 3 != 0 || line.empty()) continue;
        std::string_view t = pattern_text(static_cast<LinePattern>(random() % pattern_count));
        line.replace(random() % line.size(), 0, t);
    }
    return line;
}

TEST(LineScan, ReadsNothingPastALineEndingInPartOfAPattern) {
    // Every prefix of every pattern, whole ones too, at the end of lines of
    // every short length and across the boundaries of the 16 and 64 byte
    // groups the search reads.
    for (int k = 0; k < pattern_count; ++k) {
        std::string_view t = pattern_text(static_cast<LinePattern>(k));
        for (size_t prefix = 1; prefix <= t.size(); ++prefix) {
            for (size_t before : {0, 1, 2, 3, 7, 8, 13, 14, 15, 16, 31, 47, 48, 60, 63, 64, 65}) {
                for (char fill : {'a', '<', '>'}) {
                    std::string line(before, fill);
                    line.append(t.substr(0, prefix));
                    expect_scan_finds_all(line);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

TEST(LineScan, FindsTheFirstOfEveryPatternInRandomLines) {
    std::mt19937 random(11);
    for (int round = 0; round < 20000; ++round) {
        expect_scan_finds_all(random_line(random, random() % 200));
        if (HasFatalFailure()) return;
    }
}

TEST(ScannedLine, KeepsTheTrackedPatternsRightThroughEdits) {
    // Random replacements and removals, each followed by a look at every
    // tracked pattern against a plain search of the edited line.
    std::mt19937 random(5);
    for (int round = 0; round < 5000; ++round) {
        Text line = random_line(random, 1 + random() % 120);
        ScannedLine scanned(line);
        for (int edit = 0; edit < 6 && !line.empty(); ++edit) {
            size_t at = random() % line.size();
            size_t count = 1 + random() % 7;
            if (random() % 2)
                scanned.replace(at, count, "_\"<>"[random() % 4]);
            else
                scanned.erase(at, count);
            ASSERT_EQ(scanned.text(), std::string_view(line));
            // Ask for a few patterns only, as the rewriting does, so that
            // stale ones are carried through later edits too.
            for (int k = 0; k < tracked_pattern_count; ++k) {
                if (random() % 3 != 0) continue;
                auto p = static_cast<LinePattern>(k);
                ASSERT_EQ(scanned.find(p), plain_find(line, p))
                    << "pattern '" << pattern_text(p) << "' in [" << line << "] after edit "
                    << edit;
            }
        }
    }
}

#if defined(__SSE2__)
TEST(AnchorSearch, VectorAndScalarFormsAgree) {
    // Random blocks dense in anchor bytes and their neighbours in the byte
    // table, and every count of bytes looked at.
    std::mt19937 random(3);
    alignas(16) char block[anchor_block];
    for (int round = 0; round < 20000; ++round) {
        for (char& c : block)
            c = static_cast<char>(random() % 4 == 0 ? random() % 256 : "<>&=L\"qQ\0"[random() % 9]);
        size_t count = 1 + random() % anchor_block;
        ASSERT_EQ(anchors_sse2(block, count), anchors_scalar(block, count))
            << "round " << round << ", count " << count;
    }
}
#endif

TEST(AnchorSearch, FindsTheAnchorOfEveryPattern) {
    // Each pattern alone at each place of a block: the search gives a bit
    // within the pattern, and none where there is no byte of it.
    for (int k = 0; k < pattern_count; ++k) {
        std::string_view t = pattern_text(static_cast<LinePattern>(k));
        for (size_t at = 0; at + t.size() <= anchor_block; ++at) {
            char block[anchor_block] = {};
            std::memcpy(block + at, t.data(), t.size());
            uint64_t bits = anchors_scalar(block, anchor_block);
            uint64_t within = ((uint64_t{1} << t.size()) - 1) << at;
            EXPECT_NE(bits & within, 0u) << "'" << t << "' at " << at;
            EXPECT_EQ(bits & ~within, 0u) << "'" << t << "' at " << at;
        }
    }
}

} // namespace
