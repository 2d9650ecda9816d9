// Converting a file block by block on several threads. One thread reads the
// file in large blocks, each cut after its last complete line end; worker
// threads convert whole blocks at once, each into results of its own; the
// calling thread takes the converted blocks in the order of the file and
// does whatever reaches across blocks. What is done to a block is left to a
// BlockWork, which cuts a block into its lines with BlockLines.
#pragma once

#include <cstddef>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include "text/files.h"
#include "text/line_blocks.h"
#include "text/text.h"

// What is done with the blocks. Each slot of the pipeline holds one block
// at a time; the work keeps whatever it makes of a block in results of its
// own for that slot, sized before any block comes to the slot.
class BlockWork {
  public:
    virtual ~BlockWork() = default;
    // On the calling thread, before blocks come to slots [0, count): gives
    // their results the room they need. Called with 1 before blocks are
    // worked on the calling thread, and with the pipeline's slot count
    // before its threads start, so that a run that never starts them never
    // pays for their room. May throw (out of memory).
    virtual void prepare_slots(size_t count) { (void)count; }
    // On a worker thread: converts the block that slot `slot` holds. Must
    // not throw: a failure is kept in the slot's results until take_block
    // reaches it.
    virtual void convert_block(const LineBlock& block, size_t slot) noexcept = 0;
    // On the calling thread, block after block in the order of the file,
    // after convert_block of the same block. Returns false to stop the run
    // after this block; may throw, which stops it too. What it writes may be
    // left pending, in the slot's results, until write_taken.
    virtual bool take_block(const LineBlock& block, size_t slot) = 0;
    // On the calling thread: writes what the blocks taken since the last
    // call left pending. Called before their slots go back to the reader,
    // when the run stops after a block (take_block returned false or
    // threw), and when the data ends.
    virtual void write_taken() {}
};

// What the blocks taken leave to be written, in order, until it is written
// with one call. The pieces lie in the slots' results, which stay as they
// are until the slots are freed.
class PendingWrites {
  public:
    void reserve(size_t count) {
        pending_.reserve(count);
        writing_.reserve(count);
    }
    void add(std::string_view piece) { pending_.push_back(piece); }
    void add(const std::vector<std::string_view>& pieces) {
        pending_.insert(pending_.end(), pieces.begin(), pieces.end());
    }
    // Writes the pieces to `writer` (a failure raises its RunError). They
    // are taken out first, so that a failing write is never made again.
    void write(FileHandle writer) {
        if (pending_.empty()) return;
        writing_.clear();
        std::swap(pending_, writing_);
        file_write_block(writer, writing_.data(), writing_.size());
    }

  private:
    std::vector<std::string_view> pending_;
    std::vector<std::string_view> writing_;
};

struct PipelineShape {
    // Bytes read into a block at a time (the reads are of this size); a
    // block holds at most this plus the carried head of a long line.
    size_t block_size = 64 * 1024;
    // Worker threads; 0 takes pipeline_workers_for(known_size,
    // pipeline_default_workers()).
    int workers = 0;
    // The bytes of the file, where they are known (-1 where they are not,
    // as for a pipe).
    long long known_size = -1;
    // No threads at all: each block is read, converted and taken in turn on
    // the calling thread, with one slot.
    bool on_calling_thread = false;
    // With threads: the first blocks on the calling thread alone, in slot 0,
    // until they hold this many bytes, before the threads start on the
    // rest; for a file whose size is not known (a pipe, which may give a
    // block far shorter than block_size), so that a short one never starts
    // them.
    size_t calling_thread_bytes = 0;
    // The most blocks the consumer takes before it writes what they left
    // pending and frees their slots; it does so sooner when the next block
    // is not converted yet. Writing several blocks with one call makes
    // larger writes of small blocks.
    size_t take_batch = 1;
};

// The bytes of the longest block for a shape.
size_t pipeline_block_capacity(const PipelineShape& shape);
// How many slots (blocks under way at once) a run of that shape uses: one
// for each worker and the consumer's batch, and with few workers the
// reader's, one to spare and a second batch.
size_t pipeline_slot_count(const PipelineShape& shape);
// Two thirds of the processors this program may run on, up to 16 (at least
// 1). The reader and the consumer need processors of their own, and the
// consumer's writes bound a large document: on 15 processors, 8 to 10
// workers were the fastest, 12 a tenth slower and 15 a third.
int pipeline_default_workers();
// The workers for a file of `size` bytes (-1: not known), at most `most`
// (at least 1): 2 up to 1 MiB, and one more each time the size doubles.
// Each thread is slow to start and a smaller file keeps fewer busy: on 15
// processors, medians of 11 runs, a 1 MiB document took 7.6 ms with 2
// workers and 10.1 with 10, one of 4 MiB 13.4 with 4 and 15.0 with 10,
// one of 10 MiB 22.7 with 6 and 25.6 with 10, one of 40 MiB 62.6 with 8
// and 66.7 with 10; at 200 MiB 8 to 10 were the fastest. A file whose size
// is not known takes `most`.
int pipeline_workers_for(long long size, int most);
// The number of workers a setting names (the VELDO_THREADS environment
// variable): a number from 1 to 64 in digits and nothing else; 0 for
// anything else, or for none (nullptr).
int parse_worker_count(const char* setting);

// Reads `reader` from where it stands to the end of its data in blocks and
// runs `work` on them. Returns when the last block has been taken, or when
// take_block stopped the run; an exception of take_block is raised again.
// All threads have ended by the time it returns or raises.
void run_block_pipeline(FileHandle reader, BlockWork& work, const PipelineShape& shape);
