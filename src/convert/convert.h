// The conversion: two passes over the document, the line filter and the
// rewriting of inline markup. The conversion works on the names it is
// given; the filter and the rewriting work on the line they are given.
#pragma once

#include <algorithm>
#include <cstddef>

#include "convert/block_pipeline.h"
#include "state/document.h"
#include "state/endings.h"
#include "text/files.h"
#include "text/text.h"

// How the passes run. Each pass works on blocks of lines, of shape `lines`
// for the first pass and `copy` for the second (a plain copy, which more
// threads only slow down). A file of at least `blocks_from` bytes goes
// through the pipeline's threads; a smaller one is worked through on the
// calling thread alone, block after block: below about 512 KiB, starting
// the threads and touching their buffers costs more than they save. The
// blocks are of one size whatever the file's, so that the memory a run
// takes does not grow with the document: the first pass's results are
// written four blocks at a time, and the consumer's larger writes made up
// for the smaller blocks. A file smaller than a block is read in one block
// of its own size (in whole pages), so that a short document does not pay
// for buffers it never fills. Only tests change these.
struct ConvertShape {
    long long blocks_from = 512 * 1024;
    PipelineShape lines{.block_size = 64 * 1024, .workers = 0, .take_batch = 4};
    PipelineShape copy{.block_size = 128 * 1024, .workers = 1};

    // How a pass of shape `pass` runs over the file `reader`: on the
    // pipeline's threads for a large file, on the calling thread for a small
    // one; a pipe, whose size is not known, begins on the calling thread and
    // goes on to the threads once it has given about blocks_from bytes.
    PipelineShape over(const PipelineShape& pass, FileHandle reader) const {
        PipelineShape shape = pass;
        if (!file_size_known(reader)) {
            shape.on_calling_thread = false;
            shape.calling_thread_bytes = static_cast<size_t>(std::max(blocks_from, 0LL));
            return shape;
        }
        const long long size = file_size(reader);
        shape.known_size = size; // the default workers follow from it
        shape.on_calling_thread = size < blocks_from;
        if (shape.on_calling_thread) {
            // Whole pages with room for at least one byte more than the
            // file: it comes in one block. One that grows meanwhile just
            // takes more.
            const size_t page = 4096;
            const size_t fits = (static_cast<size_t>(std::max(size, 0LL)) / page + 1) * page;
            shape.block_size = std::min(shape.block_size, fits);
        }
        return shape;
    }
};

// Converts the document into its result, and gives the ending the run goes
// on to: the closing screen for a completed conversion, or for the error box
// that stopped it (no document name, a line too long for the filter). A
// failing step raises its RunError.
ClosingEnding convert_document(const DocumentNames& document, const ConvertShape& how = {});

// The longest line a document may have: a longer one ends the run with the
// error box.
constexpr int longest_document_line = 900;

// What the filter made of a line.
enum class FilterResult {
    filtered,      // the line is filtered in place
    line_too_long, // the line is over the length a document may have, and untouched
};

// Filters one source line in place; sets `rule_pending` when a dashed line
// is to follow it (it never clears it).
[[nodiscard]] FilterResult filter_line(Text& line, bool& rule_pending);
// One step of the rewriting of inline markup, in place.
void rewrite_inline_markup(Text& line);
