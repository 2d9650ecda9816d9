// The second pass against a plain copy that keeps the first blank line
// (empty, or one space) of every run of them: on stretches in the first
// pass's own form (every line ending in CR LF), which it copies without
// cutting them into lines, and on ones with lone CRs and LFs, NULs and a
// line end missing at the end, which it cuts line by line; at block sizes
// that put every line end and blank run across a block's edge, and with more
// dropped lines than one list of pieces holds.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "convert/second_pass.h"
#include "support/fake_devices.h"
#include "support/plain_lines.h"
#include "support/temp_dir.h"
#include "text/files.h"

namespace {

std::string plain_copy(std::string_view bytes) {
    std::string out;
    bool blank_before = false;
    for (const std::string& line : plain_lines(bytes).lines) {
        bool blank = line.empty() || line == " ";
        if (!(blank && blank_before)) out += line + "\r\n";
        blank_before = blank;
    }
    return out;
}

std::string second_pass(const TempDir& dir, std::string_view bytes, size_t block_size) {
    dir.write("in.fil", bytes);
    FileHandle reader = file_open_read("in.fil");
    FileHandle writer = file_open_write("out.fil");
    PipelineShape shape{block_size, 1};
    shape.on_calling_thread = true;
    run_second_pass(reader, writer, shape);
    file_close(reader);
    file_close(writer);
    return dir.read("out.fil");
}

// Lines of the first pass's kind: blank ones in runs, lines that begin with
// a space, and longer ones.
std::string first_pass_lines(std::mt19937& random, size_t count) {
    static const char* const kinds[] = {"", " ", "  ", " x", "x", "a line of text", "\t"};
    std::string bytes;
    for (size_t i = 0; i < count; ++i) {
        if (random() % 9 == 0)
            bytes += std::string(1 + random() % 200, 'w');
        else
            bytes += kinds[random() % 7];
        bytes += "\r\n";
    }
    return bytes;
}

TEST(SecondPass, KeepsTheFirstBlankLineOfEveryRun) {
    VirtualConsole console(true);
    TempDir dir;
    std::mt19937 random(41);
    for (int round = 0; round < 300; ++round) {
        std::string bytes = first_pass_lines(random, random() % 300);
        // Now and then a stretch out of the form, somewhere in it.
        if (round % 3 == 0 && !bytes.empty()) {
            static const std::string_view odd[] = {"\n", "\r", "\r\r\n", {"\0", 1}, "x\n\n", " \n"};
            bytes.insert(random() % bytes.size(), odd[random() % 6]);
        }
        if (round % 7 == 0) bytes += "last line without its end";
        for (size_t block : {size_t{1}, size_t{5}, size_t{64}, size_t{4096}}) {
            ASSERT_EQ(second_pass(dir, bytes, block), plain_copy(bytes))
                << "round " << round << ", blocks of " << block;
        }
    }
}

TEST(SecondPass, DropsMoreBlankLinesThanOneListOfPiecesHolds) {
    VirtualConsole console(true);
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 2000; ++i)
        bytes += i % 3 == 0 ? "text\r\n" : "\r\n";
    EXPECT_EQ(second_pass(dir, bytes, 512 * 1024), plain_copy(bytes));
}

TEST(SecondPass, ALineOverTheTextLimitIsError5) {
    VirtualConsole console(true);
    TempDir dir;
    std::string longest = "first\r\n" + std::string(text_max, 'x') + "\r\nlast\r\n";
    EXPECT_EQ(second_pass(dir, longest, 512 * 1024), plain_copy(longest));
    std::string bytes = "first\r\n" + std::string(text_max + 1, 'x') + "\r\nlast\r\n";
    EXPECT_EQ(error_of([&] { second_pass(dir, bytes, 512 * 1024); }), 5);
}

#if defined(__SSE2__)
TEST(CrLfGroup, VectorAndScalarFormsAgree) {
    std::mt19937 random(43);
    for (int round = 0; round < 20000; ++round) {
        std::string bytes(random() % 65, ' ');
        for (char& c : bytes)
            c = random() % 5 == 0 ? static_cast<char>(random() % 256)
                                  : "\r\n \0\x1a\x1bx"[random() % 7];
        CrLfGroup scalar = crlf_group_scalar(bytes.data(), bytes.size());
        auto agree = [&](const CrLfGroup& vector, const char* form) {
            ASSERT_EQ(vector.low, scalar.low) << form << ' ' << round;
            ASSERT_EQ(vector.cr, scalar.cr) << form << ' ' << round;
            ASSERT_EQ(vector.lf, scalar.lf) << form << ' ' << round;
        };
        agree(crlf_group_sse2(bytes.data(), bytes.size()), "sse2");
#if defined(VELDO_AVX2_FORMS)
        if (avx2_forms_usable()) agree(crlf_group_avx2(bytes.data(), bytes.size()), "avx2");
#endif
#if defined(VELDO_AVX512_FORMS)
        if (avx512_forms_usable()) agree(crlf_group_avx512(bytes.data(), bytes.size()), "avx512");
#endif
    }
}
#endif

} // namespace
