// The conversion: two passes over the document, the line filter and the
// rewriting of inline markup. All three work on the shared run state.
#pragma once

#include <cstddef>

#include "convert/block_pipeline.h"

// How the passes run. A pass over a file of at least `blocks_from` bytes
// runs on the block pipeline, of shape `lines` for the first pass and
// `copy` for the second (a plain copy, which more threads only slow down);
// a smaller one line by line: below about 512 KiB, starting the threads
// and touching their buffers costs more than they save. Only tests change
// these.
struct ConvertShape {
    long long blocks_from = 512 * 1024;
    PipelineShape lines{64 * 1024, 0};
    PipelineShape copy{256 * 1024, 1};
};

void convert_document(const ConvertShape& how = {});
void filter_line();
void rewrite_inline_markup();
