// Writes a large HTML document made of generated pages (tools/pages.h) for
// timing the converter:
//
//   veldo_pages BYTES[K|M|G] FILE [LINES]
//
// writes pages to FILE until it holds at least BYTES bytes (or LINES lines,
// when given and not 0), ending on a whole line. Lines end in CR LF.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/pages.h"

namespace {

class Writer {
  public:
    Writer(std::FILE* out, uint64_t byte_goal, uint64_t line_goal)
        : out_(out), byte_goal_(byte_goal), line_goal_(line_goal) {}
    bool done() const { return line_goal_ ? lines_ >= line_goal_ : bytes_ >= byte_goal_; }
    void line(std::string_view text) {
        if (done()) return;
        buffer_.append(text);
        buffer_.append("\r\n");
        bytes_ += text.size() + 2;
        ++lines_;
        if (buffer_.size() >= (1u << 20)) flush();
    }
    void flush() {
        if (!buffer_.empty() &&
            std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size()) {
            std::perror("veldo_pages: write");
            std::exit(1);
        }
        buffer_.clear();
    }
    uint64_t bytes() const { return bytes_; }
    uint64_t lines() const { return lines_; }

  private:
    std::FILE* out_;
    uint64_t byte_goal_, line_goal_;
    uint64_t bytes_ = 0, lines_ = 0;
    std::string buffer_;
};

uint64_t parse_count(const char* text) {
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    uint64_t scale = 1;
    if (*end == 'K' || *end == 'k') scale = 1ull << 10;
    if (*end == 'M' || *end == 'm') scale = 1ull << 20;
    if (*end == 'G' || *end == 'g') scale = 1ull << 30;
    return value * scale;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: veldo_pages BYTES[K|M|G] FILE [LINES]\n");
        return 2;
    }
    uint64_t bytes = parse_count(argv[1]);
    uint64_t lines = argc == 4 ? parse_count(argv[3]) : 0;
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    Writer writer(out, bytes, lines);
    pages::PageMaker maker(writer);
    for (unsigned number = 1; !writer.done(); ++number)
        maker.page(number);
    writer.flush();
    if (std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
