// The first pass of the conversion: every line of the document filtered,
// trimmed, wrapped at 80 columns and written to the result, no empty line
// right after another, a dashed line after a line that held a rule, and a
// progress dot for every 50 lines read. It runs on blocks of lines: on the
// calling thread for a small document, on the pipeline's workers for a large
// one; the same code either way.
#pragma once

#include "convert/block_pipeline.h"
#include "text/files.h"

struct FirstPassEnd {
    // The line that ended the pass is too long for the filter: the run ends
    // with the error box for it.
    bool line_too_long = false;
    // The last line converted was empty.
    bool blank_seen = false;
};

// How the pass shows its progress: a dot on the screen every 50 lines (not
// for a filter, which has no screen), and the lines read so far, the one that
// ended the pass included.
struct FirstPassProgress {
    bool dots = true;
    unsigned long long lines = 0;
};

// Converts `reader` from where it stands into `writer`. A failure raises
// the RunError of the line where the pass stood, under the caller's
// statement number.
FirstPassEnd run_first_pass(FileHandle reader, FileHandle writer, const PipelineShape& shape);
FirstPassEnd run_first_pass(FileHandle reader, FileHandle writer, const PipelineShape& shape,
                            FirstPassProgress& progress);
