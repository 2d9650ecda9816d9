#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/panels.h"
#include "convert/convert.h"
#include "state/run_state.h"
#include "text/ascii.h"
#include "text/files.h"
#include "text/names.h"
#include "text/scratch_lock.h"

namespace {

constexpr int wrap_width = 80;
constexpr int forced_cut = 79;
constexpr int dot_interval = 50;
constexpr std::string_view marker = "X";
constexpr std::string_view intermediate_name = "temp.fil";

// The line written after every line that held a horizontal rule.
const Text rule_line(73, '-');

// Writes the head of an over-long line ahead of the rest until what is left
// fits in 80 columns. A space at columns 79 down to 3 is a wrap point (the
// space itself is dropped); with none at column 4 or later, 79 characters
// are cut off as they stand. `put` writes one line.
template <class Put> void wrap_line(Text& line, Put& put) {
    // The pieces are written from where they stand; the line loses them all
    // at once at the end.
    size_t start = 0;
    while (line.size() - start > static_cast<size_t>(wrap_width)) {
        std::string_view rest(line.data() + start, line.size() - start);
        // The last space in columns 3 to 79.
        const void* hit = memrchr(rest.data() + 2, ' ', forced_cut - 2);
        int space = hit ? static_cast<int>(static_cast<const char*>(hit) - rest.data()) + 1 : 0;
        if (space > 0) {
            put(rest.substr(0, static_cast<size_t>(space - 1)));
            start += static_cast<size_t>(space);
        }
        if (space < 4 && line.size() - start > static_cast<size_t>(forced_cut)) {
            put(std::string_view(line.data() + start, forced_cut));
            start += forced_cut;
        }
    }
    line.erase(0, start);
}

// Counts one line more on the pass's 16-bit line counter (after 32767 lines
// it goes on from -32768); true when the progress bar gets a dot for it.
bool count_line(Integer& line_count) {
    line_count = static_cast<Integer>(line_count + 1);
    return line_count % dot_interval == 0;
}

// Whether a line of the second pass is blank: empty, or one space.
bool is_blank(std::string_view text) {
    return text.empty() || text == " ";
}

// The first pass's work on one filtered line: trimmed, wrapped and written,
// unless it is the marker or an empty line right after another, then the
// dashed line after a rule. `blank_seen`: the line before was empty.
template <class Put>
void write_filtered_line(Text& line, bool& blank_seen, bool& rule_pending, Put& put) {
    line.resize(view_trim_right(line).size());
    wrap_line(line, put);
    bool empty = line.empty();
    if (line != marker && !(empty && blank_seen)) put(line);
    blank_seen = empty;
    if (rule_pending) {
        put(rule_line);
        rule_pending = false;
    }
}

// A document that answered to its short alias (by name or in the menu) is
// named by its real file name for its result, as it is when named by that:
// one document has one result name however it is chosen, and the result is
// never the file of an alias. A "\" in the name, which the program's names
// take as a separator, becomes "_".
void name_result_by(std::string_view real_name) {
    Text document = ascii_upper(real_name);
    std::replace(document.begin(), document.end(), '\\', '_');
    Text result = result_file_name(document);
    if (result == document) result = text_join(text_left(document, 1), ".ASC");
    run.output_name = text_join(split_name(run.output_name).directory, result);
}

void show_progress_bar() {
    console_colour(1, 0);
    console_locate(24, 1);
    console_write(text_spaces(80));
    console_colour(14, 2);
    console_locate(22, 1);
    console_write(text_spaces(80));
    console_locate(22, 4);
    console_write("Processing ");
    console_write(run.source_name);
    console_write("...");
}

// First pass: every source line filtered, trimmed, wrapped and written, no
// empty line right after another, the dashed line after a rule.
void convert_lines(FileHandle reader, FileHandle writer) {
    Text line;
    auto put = [writer](std::string_view text) { file_write_line(writer, text); };
    Integer line_count = 0;
    while (!file_at_end(reader)) {
        console_check_break();
        if (count_line(line_count)) console_write(".");
        file_read_line(reader, line);
        if (filter_line(line, run.rule_pending) == FilterResult::line_too_long)
            show_error_box(box_line_too_long);
        statement(715);
        write_filtered_line(line, run.blank_seen, run.rule_pending, put);
    }
}

// Second pass: a copy that keeps only the first blank line (empty, or one
// space) of every run of them. The lines ending in CR LF that the read
// buffer holds whole are looked at where they stand, and the lines kept are
// copied out in runs; any other line goes through file_read_line.
void copy_without_blank_runs(FileHandle reader, FileHandle writer) {
    Text& line = run.line_text;
    Integer blank_run = 0;
    // Whether the line is written. Only "first of its run or not" matters;
    // the count stops at 2 so that no run of blank lines, however long, can
    // overflow it.
    auto keep = [&](std::string_view text) {
        if (is_blank(text)) {
            if (blank_run < 2) ++blank_run;
        } else {
            blank_run = 0;
        }
        return blank_run < 2;
    };
    while (!file_at_end(reader)) {
        console_check_break();
        std::string_view ahead = file_buffered(reader);
        size_t done = 0; // the whole lines looked at
        size_t kept = 0; // the start of the kept lines not yet written
        size_t last = 0; // the start of the last line looked at
        for (;;) {
            size_t end = done + line_break_in(ahead.substr(done));
            if (end + 1 >= ahead.size() || ahead[end] != '\r' || ahead[end + 1] != '\n' ||
                end - done > static_cast<size_t>(text_max))
                break;
            if (!keep(ahead.substr(done, end - done))) {
                file_write_bytes(writer, ahead.substr(kept, done - kept));
                kept = end + 2;
            }
            last = done;
            done = end + 2;
        }
        if (done > 0) {
            file_write_bytes(writer, ahead.substr(kept, done - kept));
            line.assign(ahead.substr(last, done - 2 - last));
            file_consume(reader, done);
            continue;
        }
        // A line the buffer does not hold whole, or one that ends otherwise.
        file_read_line(reader, line);
        if (keep(line)) file_write_line(writer, line);
    }
}

// A failure of the reading, raised where the run has come to it. A failing
// primitive's code is raised under this thread's statement number, as if
// the read had been made here.
[[noreturn]] void raise_failure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const RunError& error) {
        raise_error(error.code);
    }
}

// The second pass on blocks. A worker lists the runs of kept lines of its
// block, as if no blank line came before the block; lines that end in CR LF
// stay where they stand in the block, any other gets its CR LF in a text of
// the slot's own. The consumer drops the block's first line when it is
// blank and the block before ended in a blank line, then writes the runs
// with one call.
class BlankRunCopy final : public BlockWork {
  public:
    BlankRunCopy(FileHandle writer, const PipelineShape& shape)
        : writer_(writer), results_(pipeline_slot_count(shape)) {
        for (Runs& runs : results_) {
            runs.pieces.resize(most_pieces);
            runs.pieces.clear();
            runs.rebuilt.reserve(rebuilt_capacity);
            runs.spare.reserve(text_max);
        }
    }

    void convert_block(const PipelineBlock& block, size_t slot) noexcept override {
        Runs& runs = results_[slot];
        runs.blank = false;
        runs.lines = 0;
        runs.first_blank = 0;
        list_runs(block, runs, block.data);
    }

    bool take_block(const PipelineBlock& block, size_t slot) override {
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
        if (block.failure) raise_failure(block.failure);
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
    static void list_runs(const PipelineBlock& block, Runs& runs, const char* from) {
        runs.pieces.clear();
        runs.rebuilt.clear();
        runs.over_long = false;
        PipelineBlock rest = block;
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

// The first pass on blocks. A worker converts the lines of its block into
// the block's own text, as if the line before the block had not been
// empty; the consumer counts the lines and draws their dots, drops the
// block's first line when it came out empty after an empty line, writes the
// text with one call, and ends the run at a line that ends it.
class LineConversion final : public BlockWork {
  public:
    LineConversion(FileHandle writer, const PipelineShape& shape)
        : writer_(writer), results_(pipeline_slot_count(shape)) {
        // The text of a block mostly comes out no longer than the block;
        // a block that makes more is finished by the consumer.
        size_t capacity = pipeline_block_capacity(shape) + most_per_line;
        for (Converted& converted : results_) {
            converted.text.reserve(capacity);
            converted.line.reserve(text_max);
            converted.spare.reserve(text_max);
        }
    }

    void convert_block(const PipelineBlock& block, size_t slot) noexcept override {
        Converted& converted = results_[slot];
        converted.blank_seen = false;
        converted.first_empty = false;
        converted.any_line = false;
        convert_from(block, converted, block.data);
    }

    bool take_block(const PipelineBlock& block, size_t slot) override {
        if (console_break_pending()) return false;
        Converted& converted = results_[slot];
        std::string_view text = converted.text;
        if (converted.first_empty && blank_seen_) text.remove_prefix(2);
        for (;;) {
            count_lines(converted.lines);
            file_write_block(writer_, &text, 1);
            if (converted.stop != Stop::none || converted.resume == block.data + block.size) break;
            convert_from(block, converted, converted.resume);
            statement(step_); // the filter runs under statement numbers of its own
            text = converted.text;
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
            raise_failure(block.failure);
        }
        return true;
    }

    // After the run: the line that ended it was too long for the filter.
    bool box_due = false;
    // Whether the last line converted was empty.
    bool blank_seen() const { return blank_seen_; }

  private:
    enum class Stop { none, too_long_to_filter, over_long };

    // The most text one source line can make: the filter keeps no line of
    // more than 900 characters (a longer one ends the run) and never
    // lengthens one; the wrapped pieces, each at least 3 characters of it
    // with a CR LF added, and the dashed line at most double that.
    static constexpr size_t most_per_line = 2 * 900 + 2 + 75 + 64;

    struct Converted {
        Text text;                    // the lines converted, each with its CR LF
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
    static void convert_from(const PipelineBlock& block, Converted& converted, const char* from) {
        converted.text.clear();
        converted.lines = 0;
        converted.stop = Stop::none;
        PipelineBlock rest = block;
        rest.size -= static_cast<size_t>(from - block.data);
        rest.data = from;
        BlockLines lines(rest, converted.spare);
        Text& out = converted.text;
        auto put = [&out](std::string_view text) {
            out.append(text);
            out.append("\r\n");
        };
        bool rule_pending = false;
        std::string_view text;
        for (;;) {
            const char* at = lines.position();
            BlockLines::Step step = lines.next(text);
            if (step == BlockLines::done) break;
            if (step == BlockLines::over_long) {
                converted.stop = Stop::over_long;
                break;
            }
            // A line never grows in the filter, and its wrapped pieces and
            // the dashed line at most double it.
            if (out.size() + most_per_line > out.capacity()) {
                converted.resume = at;
                return;
            }
            converted.line.assign(text);
            if (filter_line(converted.line, rule_pending) == FilterResult::line_too_long) {
                converted.stop = Stop::too_long_to_filter;
                break;
            }
            bool first = !converted.any_line;
            size_t before = out.size();
            write_filtered_line(converted.line, converted.blank_seen, rule_pending, put);
            if (first && converted.line.empty() && out.size() > before && out[before] == '\r')
                converted.first_empty = true;
            converted.any_line = true;
            ++converted.lines;
        }
        converted.resume = lines.position();
    }

    // Counts `count` lines more on the 16-bit line counter, with a dot at
    // every 50th.
    void count_lines(size_t count) {
        int dots = 0;
        for (size_t i = 0; i < count; ++i)
            if (count_line(line_count_)) ++dots;
        console_write_dots(dots);
    }

    FileHandle writer_;
    Integer step_ = current_statement; // the pass's statement number
    std::vector<Converted> results_;
    bool blank_seen_ = false;
    Integer line_count_ = 0;
};

// Runs a pass on the block pipeline. A recorded interruption stops it
// between blocks; it is acted on once every thread has ended.
void run_pass_on_blocks(FileHandle reader, BlockWork& work, const PipelineShape& shape) {
    run_block_pipeline(reader, work, shape);
    console_check_break();
}

} // namespace

void convert_document(const ConvertShape& how) {
    StatementScope scope(700);
    if (run.source_name.empty() || run.source_name == ".HTM") show_error_box(box_no_filename);

    statement(710);
    if (run.source_name == run.output_name) {
        NameParts name = split_name(run.source_name);
        run.output_name = text_join(name.directory, text_join(text_left(name.last, 1), ".ASC"));
    }

    statement(712);
    // The menu's choice is the file its listing showed; a name is looked up.
    bool chosen = !run.source_file.empty();
    FileHandle reader =
        chosen ? file_open_read_at(run.source_file) : file_open_read(run.source_name);
    std::string real_name =
        chosen ? run.source_file.substr(run.source_file.rfind('/') + 1) : file_alias_target(reader);
    if (!real_name.empty()) name_result_by(real_name);

    statement(715);
    show_progress_bar();
    FileHandle writer = file_open_write(run.output_name);
    // Another run writing the same result waits until this one has renamed
    // its finished result into place.
    ScratchLock result_lock = file_keep_lock(writer);
    FileIdentity result = file_identity(writer);
    if (file_size(reader) >= how.blocks_from) {
        LineConversion conversion(writer, how.lines);
        run_pass_on_blocks(reader, conversion, how.lines);
        run.blank_seen = conversion.blank_seen();
        if (conversion.box_due) show_error_box(box_line_too_long);
    } else {
        convert_lines(reader, writer);
    }
    file_close(reader);
    file_close(writer);

    statement(740);
    // The intermediate file lies beside the result, so that its rename
    // never crosses file systems. It is written over: when it is the
    // document itself (a document named temp.fil), that would destroy it, so
    // the run stops here, as it does when the output would overwrite the
    // open document.
    Text scratch = text_join(split_name(run.output_name).directory, intermediate_name);
    if (same_file(chosen ? std::string_view(run.source_file) : std::string_view(run.source_name),
                  scratch))
        raise_error(55);
    run.source_name = scratch;
    // The intermediate file's name is shared with every run in the
    // directory: locked from its creation to its rename.
    ScratchLock scratch_lock = file_lock_directory_of(scratch);
    reader = file_open_read(run.output_name);
    // The first pass's text is read back only from the file it went to.
    if (file_identity(reader) != result) raise_error(70);
    writer = file_open_write(run.source_name);
    FileIdentity intermediate = file_identity(writer);

    statement(744);
    if (file_size(reader) >= how.blocks_from) {
        BlankRunCopy copy(writer, how.copy);
        run_pass_on_blocks(reader, copy, how.copy);
    } else {
        copy_without_blank_runs(reader, writer);
    }
    file_close(reader);
    file_close(writer);

    statement(760);
    // In one step, so that the result's name never lacks a file, and only
    // while both names still lead to the files this run wrote.
    file_replace(run.source_name, intermediate, run.output_name, result);
}
