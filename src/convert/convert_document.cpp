#include <cstring>
#include <string_view>

#include "console/console.h"
#include "console/panels.h"
#include "convert/convert.h"
#include "state/run_state.h"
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
// are cut off as they stand.
void wrap_line(FileHandle writer, Text& line) {
    // The pieces are written from where they stand; the line loses them all
    // at once at the end.
    size_t start = 0;
    while (line.size() - start > static_cast<size_t>(wrap_width)) {
        std::string_view rest(line.data() + start, line.size() - start);
        // The last space in columns 3 to 79.
        const void* hit = memrchr(rest.data() + 2, ' ', forced_cut - 2);
        int space = hit ? static_cast<int>(static_cast<const char*>(hit) - rest.data()) + 1 : 0;
        if (space > 0) {
            file_write_line(writer, rest.substr(0, static_cast<size_t>(space - 1)));
            start += static_cast<size_t>(space);
        }
        if (space < 4 && line.size() - start > static_cast<size_t>(forced_cut)) {
            file_write_line(writer, std::string_view(line.data() + start, forced_cut));
            start += forced_cut;
        }
    }
    line.erase(0, start);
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
    Text& line = run.line_text;
    Integer line_count = 0;
    while (!file_at_end(reader)) {
        console_check_break();
        // A 16-bit count: after 32767 lines it goes on from -32768.
        line_count = static_cast<Integer>(line_count + 1);
        if (line_count % dot_interval == 0) console_write(".");
        file_read_line(reader, line);
        if (filter_line(line, run.rule_pending) == FilterResult::line_too_long)
            show_error_box(box_line_too_long);
        statement(715);
        line.resize(view_trim_right(line).size());
        wrap_line(writer, line);
        bool empty = line.empty();
        if (line != marker && !(empty && run.blank_seen)) file_write_line(writer, line);
        run.blank_seen = empty;
        if (run.rule_pending) {
            file_write_line(writer, rule_line);
            run.rule_pending = false;
        }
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
        if (text.empty() || text == " ") {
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

} // namespace

void convert_document() {
    StatementScope scope(700);
    if (run.source_name.empty() || run.source_name == ".HTM") show_error_box(box_no_filename);

    statement(710);
    if (run.source_name == run.output_name) {
        NameParts name = split_name(run.source_name);
        run.output_name = text_join(name.directory, text_join(text_left(name.last, 1), ".ASC"));
    }

    statement(712);
    FileHandle reader = file_open_read(run.source_name);

    statement(715);
    show_progress_bar();
    FileHandle writer = file_open_write(run.output_name);
    // Another run writing the same result waits until this one has renamed
    // its finished result into place.
    ScratchLock result_lock = file_keep_lock(writer);
    convert_lines(reader, writer);
    file_close(reader);
    file_close(writer);

    statement(740);
    // The intermediate file is written over: when it is the document itself
    // (a document named temp.fil), that would destroy it, so the run stops
    // here, as it does when the output would overwrite the open document.
    if (same_file(run.source_name, intermediate_name)) raise_error(55);
    run.source_name = intermediate_name;
    // The intermediate file's name is shared with every run in the
    // directory: locked from its creation to its rename.
    ScratchLock scratch_lock;
    reader = file_open_read(run.output_name);
    writer = file_open_write(run.source_name);

    statement(744);
    copy_without_blank_runs(reader, writer);
    file_close(reader);
    file_close(writer);

    statement(760);
    file_delete(run.output_name);
    file_rename(intermediate_name, run.output_name);
}
