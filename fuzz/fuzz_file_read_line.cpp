// Line reading over any file: the lines come out as the rules read them
// (compared with a plain model of those rules), file_at_end turns true
// exactly after the last one, and the only failure is error 5 for a line
// beyond 32,767 bytes, with nothing read past it.
//
// The first byte of the input chooses a prefix that the rest follows, so
// that the rest reaches the edges of the reading buffer and of the text
// limit: mode 1 puts short lines of 65,536 - n bytes in all before it (n
// from the low six bits), mode 2 a line of 32,767 - n bytes without a line
// end; modes 0 and 3 put nothing.
#include "support/fuzz_support.h"
#include "text/files.h"

namespace {

std::string with_prefix(std::string_view input) {
    if (input.empty()) return {};
    unsigned char first = static_cast<unsigned char>(input[0]);
    size_t n = first & 63;
    std::string content;
    switch (first >> 6) {
    case 1: {
        size_t size = 65536 - n;
        while (content.size() + 1000 <= size)
            content += std::string(998, 'x') + "\r\n";
        content += std::string(size - content.size(), 'y');
        break;
    }
    case 2: content.assign(32767 - n, 'z'); break;
    default: break;
    }
    content.append(input.substr(1));
    return content;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin();
    InScratchDirectory scratch;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string content = with_prefix(input);
    fuzz_write_file("LINES.HTM", content);
    std::vector<std::string> expected = fuzz_model_lines(content);

    statement(715);
    FileHandle reader = file_open_read("LINES.HTM");
    Text line;
    size_t count = 0;
    try {
        while (!file_at_end(reader)) {
            FUZZ_CHECK(count < expected.size(), input);
            line = "stale text from the line before";
            file_read_line(reader, line);
            FUZZ_CHECK(expected[count].size() <= text_max, input);
            FUZZ_CHECK(line == expected[count], input);
            ++count;
        }
        FUZZ_CHECK(count == expected.size(), input);
        // Past the end: error 62, and still at the end.
        bool past_end = false;
        try {
            file_read_line(reader, line);
        } catch (const RunError& error) {
            past_end = error.code == 62 && error.statement == 715;
        }
        FUZZ_CHECK(past_end && file_at_end(reader), input);
    } catch (const RunError& error) {
        FUZZ_CHECK(error.code == 5 && error.statement == 715, input);
        FUZZ_CHECK(count < expected.size() && expected[count].size() > text_max, input);
    }
    file_close(reader);
    return 0;
}
