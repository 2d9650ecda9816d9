// Converting a file block by block on several threads. One thread reads the
// file in large blocks, each cut after its last complete line end; worker
// threads convert whole blocks at once, each into results of its own; the
// calling thread takes the converted blocks in the order of the file and
// does whatever reaches across blocks. What is done to a block is left to a
// BlockWork; BlockLines cuts a block into the lines that file_read_line
// would give.
#pragma once

#include <cstddef>
#include <exception>
#include <string_view>

#include "text/files.h"
#include "text/text.h"

// One block of the file: whole lines. Every line but the last ends in its
// line end; the last one may lack it only when the block ends the data.
struct PipelineBlock {
    const char* data = nullptr;
    size_t size = 0;
    // The data (the file, or its bytes up to the first Ctrl-Z) ends with
    // this block.
    bool ends_data = false;
    // Reading stopped after this block's lines: the line that follows is
    // longer than text_max (`over_long`), or reading it failed (`failure`,
    // the exception the reading raised). `partial_line`: some bytes of that
    // line were read before the failure.
    bool over_long = false;
    std::exception_ptr failure;
    bool partial_line = false;
};

// What is done with the blocks. Each slot of the pipeline holds one block
// at a time; the work keeps whatever it makes of a block in results of its
// own for that slot, sized before the run.
class BlockWork {
  public:
    virtual ~BlockWork() = default;
    // On a worker thread: converts the block that slot `slot` holds. Must
    // not throw: a failure is kept in the slot's results until take_block
    // reaches it.
    virtual void convert_block(const PipelineBlock& block, size_t slot) noexcept = 0;
    // On the calling thread, block after block in the order of the file,
    // after convert_block of the same block. Returns false to stop the run
    // after this block; may throw, which stops it too.
    virtual bool take_block(const PipelineBlock& block, size_t slot) = 0;
};

struct PipelineShape {
    // Bytes read into a block at a time (the reads are of this size); a
    // block holds at most this plus the carried head of a long line.
    size_t block_size = 64 * 1024;
    // Worker threads; 0 takes pipeline_default_workers().
    int workers = 0;
    // No threads at all: each block is read, converted and taken in turn on
    // the calling thread, with one slot.
    bool on_calling_thread = false;
};

// The bytes of the longest block for a shape.
size_t pipeline_block_capacity(const PipelineShape& shape);
// How many slots (blocks under way at once) a run of that shape uses.
size_t pipeline_slot_count(const PipelineShape& shape);
// The number of processors this program may run on, up to 8 (at least 1);
// the VELDO_THREADS environment variable, a number from 1 to 64, sets it.
int pipeline_default_workers();

// Reads `reader` from where it stands to the end of its data in blocks and
// runs `work` on them. Returns when the last block has been taken, or when
// take_block stopped the run; an exception of take_block is raised again.
// All threads have ended by the time it returns or raises.
void run_block_pipeline(FileHandle reader, BlockWork& work, const PipelineShape& shape);

// The failure that stopped the reading (PipelineBlock::failure), raised on
// the calling thread once the run has come to it: a failing primitive's code
// under this thread's statement number, as if the read had been made here;
// anything else as it is.
[[noreturn]] void raise_block_failure(const std::exception_ptr& failure);

// The lines of a block, cut as file_read_line cuts them: at LF, CR LF or a
// CR on its own, NULs dropped from the text. A line of more than text_max
// bytes is reported as over long.
class BlockLines {
  public:
    enum Step { line, over_long, done };

    // `spare` holds the text of a line that had NULs in it; reused from
    // block to block so that no line needs new storage.
    BlockLines(const PipelineBlock& block, Text& spare)
        : at_(block.data), end_(block.data + block.size), spare_(spare) {}

    // The next line, in `text`: a view into the block, or into the spare
    // text when NULs were dropped. Valid until the next call.
    Step next(std::string_view& text);
    // Where the line that `next` gives next begins.
    const char* position() const { return at_; }

  private:
    Step gather(const char* start, const char* hit, std::string_view& text);
    const char* past_line_end(const char* hit) const;

    const char* at_;
    const char* end_;
    Text& spare_;
};
