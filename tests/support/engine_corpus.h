// Documents for comparing two ways of converting: the project's fixtures
// and sample, the fuzz seeds of the document conversion, random documents
// of the filter's constructs, and documents of odd bytes and line ends
// (long NUL runs, Ctrl-Z, lone CR and LF, CR NUL LF, lines of 899 to 40,000
// characters).
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "convert/convert.h"

// Pieces of markup for random documents. None of these can join with a
// neighbour into a rule tag or a marker.
extern const char* const markup_fragments[31];

struct CorpusDocument {
    std::string name;
    std::string bytes;
};

const std::vector<CorpusDocument>& engine_corpus();

// A block size, a worker count and a take batch to run the block pipeline
// at.
struct BlockShape {
    const char* name;
    size_t block_size;
    int workers;
    size_t take_batch = 1;

    PipelineShape pipeline() const {
        return {.block_size = block_size, .workers = workers, .take_batch = take_batch};
    }
};

inline void PrintTo(const BlockShape& shape, std::ostream* out) {
    *out << "blocks of " << shape.block_size << " bytes, " << shape.workers << " workers, taken "
         << shape.take_batch << " at a time";
}

// Tiny blocks (1 byte, 97 bytes, 4 KiB) at 1 to 4 workers, and one row of
// large blocks; some taken one at a time, some in batches.
const std::vector<BlockShape>& block_shapes();

// Both passes on the pipeline at a shape, whatever the document's size.
inline ConvertShape on_blocks(const BlockShape& shape) {
    ConvertShape how;
    how.blocks_from = 0;
    how.lines = how.copy = shape.pipeline();
    return how;
}

// The name of a row, for parameterised suites.
template <class Info> std::string block_shape_name(const Info& info) {
    return info.param.name;
}
