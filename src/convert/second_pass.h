// The second pass of the conversion: the result of the first pass copied
// with only the first blank line (empty, or one space) of every run of them
// kept. It runs on blocks of lines, on the calling thread for a small file
// and on the pipeline for a large one; the same code either way.
#pragma once

#include "convert/block_pipeline.h"
#include "text/files.h"

// Copies `reader` from where it stands into `writer`. A failure raises the
// RunError where the copy stood, under the caller's statement number.
void run_second_pass(FileHandle reader, FileHandle writer, const PipelineShape& shape);
