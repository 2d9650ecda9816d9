#include "convert/first_pass.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "convert/convert.h"
#include "convert/quick_filter.h"

namespace {

constexpr int wrap_width = 80;
constexpr int forced_cut = 79;
constexpr int dot_interval = 50;
constexpr std::string_view marker = "X";

// The line written after every line that held a horizontal rule.
const Text rule_line(73, '-');

// The text a block converts into, in room allocated once and filled from
// the start; whoever appends sees to it that the room holds what is
// appended. The filter may write a line straight into the room past the
// text (at end()), and that line is then appended where it stands.
class BlockText {
  public:
    void reserve(size_t capacity) {
        if (capacity <= capacity_) return;
        bytes_ = std::make_unique_for_overwrite<char[]>(capacity);
        capacity_ = capacity;
    }
    void clear() { size_ = 0; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    char operator[](size_t i) const { return bytes_[i]; }
    char* end() { return bytes_.get() + size_; }
    // Appends `text` and a CR LF.
    void append_line(std::string_view text) {
        std::memcpy(end(), text.data(), text.size());
        append_line_here(text.size());
    }
    // Appends the `length` bytes that stand at end() and a CR LF.
    void append_line_here(size_t length) {
        size_ += length;
        bytes_[size_] = '\r';
        bytes_[size_ + 1] = '\n';
        size_ += 2;
    }
    std::string_view view() const { return {bytes_.get(), size_}; }

  private:
    std::unique_ptr<char[]> bytes_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Counts `count` lines more on the pass's 16-bit line counter (after 32767
// it goes on from -32768); the number of them at which the progress bar
// gets a dot: those that bring the counter to a multiple of 50. Counted a
// stretch at a time up to where the counter wraps, not line by line.
int count_lines_on(Integer& line_count, size_t count) {
    // v / 50 rounded down: the multiples of 50 in (a, b] number
    // multiples(b) - multiples(a), for negative a and b too.
    auto multiples = [](long v) { return (v >= 0 ? v : v - (dot_interval - 1)) / dot_interval; };
    constexpr long highest = 32767, lowest = -32768;
    long v = line_count;
    long dots = 0;
    while (count > 0) {
        // After the highest count the counter goes on from the lowest.
        if (v == highest) v = lowest - 1;
        const size_t stretch = std::min(count, static_cast<size_t>(highest - v));
        dots += multiples(v + static_cast<long>(stretch)) - multiples(v);
        v += static_cast<long>(stretch);
        count -= stretch;
    }
    line_count = static_cast<Integer>(v);
    return static_cast<int>(dots);
}

// The first pass's work on one filtered line, which stands at the end of
// `out`, past its text: trimmed, wrapped and written where it stands,
// unless it is the marker or an empty line right after another, then the
// dashed line after a rule. `blank_seen`: the line before was empty. Gives
// what was left of the line after its wrapped heads.
//
// A head is written ahead of the rest until what is left fits in 80
// columns. A space at columns 79 down to 3 is a wrap point (the space
// itself is dropped); with none at column 4 or later, 79 characters are
// cut off as they stand. A head stays where it stands, and the rest moves
// on past the head's line end: one byte on for a head cut at a space, whose
// place the CR takes, two for one cut as it stands.
std::string_view write_filtered_line(BlockText& out, size_t length, bool& blank_seen,
                                     bool& rule_pending) {
    char* line = out.end();
    while (length > 0 && line[length - 1] == ' ')
        --length;
    // Writes the first `head` bytes as a line where they stand, and moves
    // what follows the first `taken` on past its line end.
    auto put_head = [&](size_t head, size_t taken) {
        std::memmove(line + head + 2, line + taken, length - taken);
        out.append_line_here(head);
        line += head + 2;
        length -= taken;
    };
    while (length > static_cast<size_t>(wrap_width)) {
        // The last space in columns 3 to 79.
        const void* hit = memrchr(line + 2, ' ', forced_cut - 2);
        const size_t space =
            hit ? static_cast<size_t>(static_cast<const char*>(hit) - line) + 1 : 0;
        if (space > 0) put_head(space - 1, space);
        if (space < 4 && length > static_cast<size_t>(forced_cut)) put_head(forced_cut, forced_cut);
    }
    const std::string_view last(line, length);
    const bool empty = length == 0;
    if (last != marker && !(empty && blank_seen)) out.append_line_here(length);
    blank_seen = empty;
    if (rule_pending) {
        out.append_line(rule_line);
        rule_pending = false;
    }
    return last;
}

// The first pass on blocks. A worker converts the lines of its block into
// the block's own text, as if the line before the block had not been
// empty; the consumer counts the lines and draws their dots, drops the
// block's first line when it came out empty after an empty line, leaves the
// text to be written with those of the blocks taken with it in one call,
// and ends the run at a line that ends it.
class FirstPass final : public BlockWork {
  public:
    FirstPass(FileHandle writer, const PipelineShape& shape, FirstPassProgress& progress)
        : writer_(writer), results_(pipeline_slot_count(shape)),
          // The text of a block mostly comes out no longer than the block;
          // a block that makes more is finished by the consumer.
          text_capacity_(pipeline_block_capacity(shape) + most_per_line), progress_(progress) {}

    void prepare_slots(size_t count) override {
        for (size_t slot = 0; slot < count; ++slot) {
            Converted& converted = results_[slot];
            converted.text.reserve(text_capacity_);
            converted.line.reserve(text_max);
            converted.spare.reserve(text_max);
        }
        pending_.reserve(count);
    }

    void convert_block(const LineBlock& block, size_t slot) noexcept override {
        Converted& converted = results_[slot];
        converted.blank_seen = false;
        converted.first_empty = false;
        converted.any_line = false;
        convert_from(block, converted, block.data);
    }

    bool take_block(const LineBlock& block, size_t slot) override {
        if (console_break_pending()) return false;
        Converted& converted = results_[slot];
        std::string_view text = converted.text.view();
        if (converted.first_empty && blank_seen_) text.remove_prefix(2);
        for (;;) {
            count_lines(converted.lines);
            pending_.add(text);
            if (converted.stop != Stop::none || converted.resume == block.data + block.size) break;
            // The rest of the block is converted over the same text.
            write_taken();
            convert_from(block, converted, converted.resume);
            text = converted.text.view();
        }
        if (converted.any_line) blank_seen_ = converted.blank_seen;
        switch (converted.stop) {
        case Stop::none: break;
        case Stop::too_long_to_filter:
            count_lines(1);
            box_due = true;
            return false;
        case Stop::over_long: count_lines(1); raise_error(5);
        }
        if (block.over_long) {
            count_lines(1);
            raise_error(5);
        }
        if (block.failure) {
            if (block.partial_line) count_lines(1);
            raise_block_failure(block.failure);
        }
        return true;
    }

    void write_taken() override { pending_.write(writer_); }

    // After the run: the line that ended it was too long for the filter.
    bool box_due = false;
    // Whether the last line converted was empty.
    bool blank_seen() const { return blank_seen_; }

  private:
    enum class Stop { none, too_long_to_filter, over_long };

    // The most text one source line can make: the filter keeps no line of
    // more than longest_document_line characters (a longer one ends the run) and never
    // lengthens one; the wrapped pieces, each at least 3 characters of it
    // with a CR LF added, and the dashed line at most double that.
    static constexpr size_t most_per_line = 2 * longest_document_line + 2 + 75 + 64;
    // The quick filter writes its line into that room.
    static_assert(most_per_line >= quick_filter_out_size + 2);

    // Each slot's on a cache line of its own: threads converting blocks of
    // neighbouring slots update their texts' sizes at every line.
    struct alignas(64) Converted {
        BlockText text;               // the lines converted, each with its CR LF
        Text line;                    // the line being converted
        Text spare;                   // a line without its NULs
        const char* resume = nullptr; // where the conversion stopped
        Stop stop = Stop::none;       // why it stopped at `resume`, if not for room
        size_t lines = 0;             // lines converted since it last started
        bool any_line = false;        // the block had a line
        bool blank_seen = false;      // the last line converted was empty
        bool first_empty = false;     // the block's first line was written empty
    };

    // Converts lines from `from` on until the block ends, a line ends the
    // run, or the text might not hold the next line.
    static void convert_from(const LineBlock& block, Converted& converted, const char* from) {
        converted.text.clear();
        converted.lines = 0;
        converted.stop = Stop::none;
        LineBlock rest = block;
        rest.size -= static_cast<size_t>(from - block.data);
        rest.data = from;
        BlockLines lines(rest, converted.spare);
        BlockText& out = converted.text;
        bool rule_pending = false;
        std::string_view text;
        const char* end = block.data + block.size;
        for (;;) {
            const char* at = lines.position();
            if (lines.at_end()) break;
            // A line never grows in the filter, and its wrapped pieces and
            // the dashed line at most double it.
            if (out.size() + most_per_line > out.capacity()) {
                converted.resume = at;
                return;
            }
            // Most lines are found and filtered straight from the block
            // into the text; the others by the line rules and the whole
            // filter, then put there.
            size_t filtered = 0;
            size_t length = 0;
            int quick = quick_filter_line(at, end, out.end(), length);
            if (quick >= 0) {
                lines.pass_line(length);
                filtered = static_cast<size_t>(quick);
            } else if (quick == quick_filter_marker) {
                lines.pass_line(length);
                std::memcpy(out.end(), marker.data(), marker.size());
                filtered = marker.size();
            } else if (quick == quick_filter_rule) {
                // Emptied, and the dashed line follows.
                lines.pass_line(length);
                rule_pending = true;
            } else {
                if (quick == quick_filter_declined) {
                    lines.pass_line(length);
                    text = std::string_view(at, length);
                } else if (lines.next(text) == BlockLines::over_long) {
                    converted.stop = Stop::over_long;
                    break;
                }
                converted.line.assign(text);
                if (filter_line(converted.line, rule_pending) == FilterResult::line_too_long) {
                    converted.stop = Stop::too_long_to_filter;
                    break;
                }
                filtered = converted.line.size();
                std::memcpy(out.end(), converted.line.data(), filtered);
            }
            bool first = !converted.any_line;
            size_t before = out.size();
            std::string_view last =
                write_filtered_line(out, filtered, converted.blank_seen, rule_pending);
            if (first && last.empty() && out.size() > before && out[before] == '\r')
                converted.first_empty = true;
            converted.any_line = true;
            ++converted.lines;
        }
        converted.resume = lines.position();
    }

    // Counts `count` lines more on the 16-bit line counter, with a dot at
    // every 50th.
    void count_lines(size_t count) {
        progress_.lines += count;
        if (!progress_.dots) return;
        console_write_dots(count_lines_on(line_count_, count));
    }

    FileHandle writer_;
    std::vector<Converted> results_;
    PendingWrites pending_; // the texts taken, not yet written
    size_t text_capacity_;
    bool blank_seen_ = false;
    Integer line_count_ = 0;
    FirstPassProgress& progress_;
};

} // namespace

FirstPassEnd run_first_pass(FileHandle reader, FileHandle writer, const PipelineShape& shape,
                            FirstPassProgress& progress) {
    FirstPass pass(writer, shape, progress);
    run_block_pipeline(reader, pass, shape);
    // A recorded interruption stopped the pass between blocks; it is acted
    // on now that every thread has ended.
    console_check_break();
    return {pass.box_due, pass.blank_seen()};
}

FirstPassEnd run_first_pass(FileHandle reader, FileHandle writer, const PipelineShape& shape) {
    FirstPassProgress progress;
    return run_first_pass(reader, writer, shape, progress);
}
