#include "convert/second_pass.h"

#include <string_view>
#include <vector>

#include "console/console.h"

namespace {

// Whether a line of the second pass is blank: empty, or one space.
bool is_blank(std::string_view text) {
    return text.empty() || text == " ";
}

// The second pass on blocks. A worker lists the runs of kept lines of its
// block, as if no blank line came before the block; lines that end in CR LF
// stay where they stand in the block, any other gets its CR LF in a text of
// the slot's own. The consumer drops the block's first line when it is
// blank and the block before ended in a blank line, then writes the runs
// with one call.
class SecondPass final : public BlockWork {
  public:
    SecondPass(FileHandle writer, const PipelineShape& shape)
        : writer_(writer), results_(pipeline_slot_count(shape)) {
        for (Runs& runs : results_) {
            runs.pieces.resize(most_pieces);
            runs.pieces.clear();
            runs.rebuilt.reserve(rebuilt_capacity);
            runs.spare.reserve(text_max);
        }
    }

    void convert_block(const LineBlock& block, size_t slot) noexcept override {
        Runs& runs = results_[slot];
        runs.blank = false;
        runs.lines = 0;
        runs.first_blank = 0;
        list_runs(block, runs, block.data);
    }

    bool take_block(const LineBlock& block, size_t slot) override {
        if (console_break_pending()) return false;
        Runs& runs = results_[slot];
        if (runs.first_blank > 0 && blank_before_) runs.pieces[0].remove_prefix(runs.first_blank);
        for (;;) {
            file_write_block(writer_, runs.pieces.data(), runs.pieces.size());
            if (runs.over_long || runs.resume == block.data + block.size) break;
            list_runs(block, runs, runs.resume);
        }
        if (runs.lines > 0) blank_before_ = runs.blank;
        if (runs.over_long || block.over_long) raise_error(5);
        if (block.failure) raise_block_failure(block.failure);
        return true;
    }

  private:
    static constexpr size_t most_pieces = 256;
    static constexpr size_t rebuilt_capacity = 4 * 1024 + text_max + 2;

    struct Runs {
        std::vector<std::string_view> pieces; // what is written, in order
        Text rebuilt;                         // the lines that get their CR LF here
        Text spare;                           // a line without its NULs
        const char* resume = nullptr;         // where the listing stopped
        bool over_long = false;               // the line at `resume` is too long
        bool blank = false;                   // the last line listed was blank
        size_t lines = 0;                     // lines listed in the block
        size_t first_blank = 0;               // bytes of the block's first line, when blank
    };

    // Lists the runs from `from` on, until the block ends, a line is over
    // long or the lists are full.
    static void list_runs(const LineBlock& block, Runs& runs, const char* from) {
        runs.pieces.clear();
        runs.rebuilt.clear();
        runs.over_long = false;
        LineBlock rest = block;
        rest.size -= static_cast<size_t>(from - block.data);
        rest.data = from;
        BlockLines lines(rest, runs.spare);
        std::string_view text;
        const char* run_start = nullptr; // the kept lines now running in the block
        for (;;) {
            const char* at = lines.position();
            if (runs.pieces.size() + 2 > most_pieces ||
                runs.rebuilt.size() + text_max + 2 > rebuilt_capacity)
                break;
            BlockLines::Step step = lines.next(text);
            if (step == BlockLines::done) break;
            if (step == BlockLines::over_long) {
                runs.over_long = true;
                break;
            }
            bool blank = is_blank(text);
            bool kept = !(blank && runs.blank);
            bool first = runs.lines == 0;
            runs.blank = blank;
            ++runs.lines;
            const char* end = lines.position();
            bool in_place = text.data() == at && static_cast<size_t>(end - at) == text.size() + 2 &&
                            end[-1] == '\n';
            if (!kept || !in_place) {
                if (run_start)
                    runs.pieces.emplace_back(run_start, static_cast<size_t>(at - run_start));
                run_start = nullptr;
            }
            if (kept && in_place && !run_start) run_start = at;
            if (kept && !in_place) {
                size_t start = runs.rebuilt.size();
                runs.rebuilt.append(text);
                runs.rebuilt.append("\r\n");
                runs.pieces.emplace_back(runs.rebuilt.data() + start, text.size() + 2);
            }
            if (first && blank) runs.first_blank = text.size() + 2;
        }
        if (run_start)
            runs.pieces.emplace_back(run_start, static_cast<size_t>(lines.position() - run_start));
        runs.resume = lines.position();
    }

    FileHandle writer_;
    std::vector<Runs> results_;
    bool blank_before_ = false;
};

} // namespace

void run_second_pass(FileHandle reader, FileHandle writer, const PipelineShape& shape) {
    SecondPass pass(writer, shape);
    run_block_pipeline(reader, pass, shape);
    // A recorded interruption stopped the pass between blocks; it is acted
    // on now that every thread has ended.
    console_check_break();
}
