#include "convert/block_pipeline.h"

#include "convert/handoff.h"
#include "text/signals_held.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sched.h>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr int most_workers = 16;          // by default
constexpr int most_settable_workers = 64; // by a setting
// The reader and the calling thread convert blocks while they wait only
// with this many workers or fewer. Then the conversion bounds the run and
// they mostly stand idle; with more, the writing of the results bounds it,
// and a block the calling thread converts holds up its writes. With their
// help, a 200 MiB document took 0.6 of the time with 1 worker, 0.8 with 2,
// 0.9 with 3; with 4, once the reader had a second batch of slots to go on
// with, 0.93; the same with 5, and more with 6 and with 8.
constexpr int most_workers_helped = 4;

// The workers a run of that shape starts.
int workers_of(const PipelineShape& shape) {
    return shape.workers > 0 ? shape.workers
                             : pipeline_workers_for(shape.known_size, pipeline_default_workers());
}
// Whether the reader and the calling thread convert blocks too.
bool helped(int workers) {
    return workers <= most_workers_helped;
}

// Takes a block; when that throws, what the blocks taken before it (and
// the block itself) left pending is written first, as it would have been
// had each block been written when it was taken.
bool take_and_write_on_failure(BlockWork& work, const LineBlock& block, size_t slot) {
    try {
        return work.take_block(block, slot);
    } catch (...) {
        work.write_taken();
        throw;
    }
}

// One block under way. Its stage says, for block number n of the run, who
// holds the slot: 4n free for the reader to fill with block n, 4n + 1
// filled and waiting for a worker, 4n + 2 converted and waiting for the
// consumer. Block n always uses slot n % slot count, so a stage names the
// block as well as the step, and a thread never mistakes an older round of
// the slot for the block it waits for. The consumer waits on the stage;
// the reader waits on `freed`, which the consumer gives the stage's value
// when it frees the slot, so that the worker's change of the stage never
// wakes the reader.
// Each slot is on a cache line of its own, so that the threads waiting on
// one slot's words are not disturbed by the work on its neighbours.
struct alignas(64) Slot {
    std::unique_ptr<char[]> input;
    LineBlock block;
    HandoffWord stage{0};
    HandoffWord freed{0};
};

// Stages are counted modulo 2^32: only equality is ever asked, and a slot
// comes round again long before its count could wrap into a stage it held.
constexpr uint32_t stage_free(uint64_t n) {
    return static_cast<uint32_t>(4 * n);
}
constexpr uint32_t stage_filled(uint64_t n) {
    return static_cast<uint32_t>(4 * n + 1);
}
constexpr uint32_t stage_converted(uint64_t n) {
    return static_cast<uint32_t>(4 * n + 2);
}
// No block comes to the slot any more (the reading has ended before the
// block it would hold, or the run is over): whoever waits on it ends.
constexpr uint32_t stage_ended = 0xFFFFFFFF;

class Pipeline {
  public:
    // Goes on reading where `blocks` stands.
    Pipeline(LineBlockReader&& blocks, BlockWork& work, const PipelineShape& shape)
        : work_(work), blocks_(std::move(blocks)), slots_(pipeline_slot_count(shape)) {
        // Allocated now, touched only as the blocks fill them: a small file
        // pays only for the memory it uses.
        for (size_t i = 0; i < slots_.size(); ++i) {
            slots_[i].input = std::make_unique_for_overwrite<char[]>(blocks_.capacity());
            slots_[i].stage = stage_free(i);
            slots_[i].freed = stage_free(i);
        }
        workers_ = workers_of(shape);
        helping_ = helped(workers_);
        take_batch_ = std::max<size_t>(shape.take_batch, 1);
    }

    // Stops every thread and waits for it to end, however the run ends.
    ~Pipeline() {
        stop_ = true;
        for (Slot& slot : slots_) {
            publish_word(slot.stage, stage_ended);
            publish_word(slot.freed, stage_ended);
        }
        signal_all(blocks_read_);
        for (std::thread& thread : threads_)
            thread.join();
    }

    void run() {
        try {
            // The signals the program catches go to the calling thread, as
            // they did before there were other threads: the new threads
            // start with them blocked. The reader looks at a recorded
            // interruption before every read.
            SignalsHeld held;
            threads_.reserve(static_cast<size_t>(workers_) + 1);
            threads_.emplace_back([this] { read_blocks(); });
            for (int i = 0; i < workers_; ++i)
                threads_.emplace_back([this] { convert_blocks(); });
        } catch (const std::system_error&) {
            raise_error(7); // no more threads: out of memory
        }
        take_blocks();
    }

  private:
    Slot& slot_of(uint64_t n) { return slots_[n % slots_.size()]; }

    // Waits for a slot's `word` (its stage or `freed`) to reach `stage`;
    // false when it ended instead. `helping`: meanwhile, converts the
    // blocks that are read and that no worker has come to yet.
    bool await_stage(HandoffWord& word, uint32_t stage, bool helping) {
        auto ready = [&](uint32_t v) { return v == stage || v == stage_ended || stop_; };
        uint32_t seen = helping
                            ? await_word(word, ready, [this] { return convert_a_waiting_block(); })
                            : await_word(word, ready);
        return seen == stage && !stop_;
    }

    // A slot freed for block `n` that the reading, now over, will never
    // fill is ended, so that the worker and the consumer waiting for that
    // block end too. Both the reader (when it ends) and the consumer (when
    // it frees a slot) look: whichever comes second sees the other's work.
    void end_if_past_the_reading(Slot& slot, uint64_t n) {
        if (!reading_done_ || published_ > n) return;
        uint32_t expected = stage_free(n);
        if (slot.stage.compare_exchange_strong(expected, stage_ended)) slot.stage.notify_all();
    }

    // The reader thread: fills slot after slot with whole lines, and ends
    // after the block that ends the data or stops the reading. While it
    // waits for a slot, the blocks read are more than the workers keep up
    // with, and with few workers it converts some of them.
    void read_blocks() noexcept {
        uint64_t n = 0;
        for (;; ++n) {
            Slot& slot = slot_of(n);
            if (!await_stage(slot.freed, stage_free(n), helping_)) break;
            slot.block = blocks_.read(slot.input.get());
            // The stage first: a block is taken by the count, and may have
            // been converted before a later change of the stage could be
            // made. No one waits for this one.
            slot.stage = stage_filled(n);
            published_ = n + 1;
            signal_one(blocks_read_);
            if (blocks_.ended() || slot.block.failure) break;
        }
        reading_done_ = true;
        for (uint64_t k = published_; k < published_ + slots_.size(); ++k)
            end_if_past_the_reading(slot_of(k), k);
        signal_all(blocks_read_);
    }

    // A worker thread: waits for a block that is read and that no one has
    // taken, takes it and converts it; ends when the reading has ended and
    // every block read is taken.
    void convert_blocks() noexcept {
        while (!stop_) {
            // The word before the counts: a block read after this look
            // changes it, and the wait below ends at once.
            const uint32_t seen = blocks_read_.load();
            // Looked at before the count of blocks read, which is then the
            // last one when the reading has ended.
            const bool done = reading_done_;
            if (convert_a_waiting_block()) continue;
            if (done) return;
            await_word(blocks_read_, [&](uint32_t v) { return v != seen || stop_; });
        }
    }

    // For the workers, and for the reader and the calling thread while they
    // wait: converts the next block no one has taken, when it has been
    // read; false when there is none. Only a block already read is taken:
    // the reader and the calling thread may not wait for the reading (the
    // calling thread would wait for the reader, which may be waiting for it
    // to free a slot).
    bool convert_a_waiting_block() {
        if (stop_) return false;
        uint64_t n = next_to_convert_.load();
        if (published_ <= n) return false;
        // Another that took it meanwhile has moved the count on.
        if (!next_to_convert_.compare_exchange_strong(n, n + 1)) return true;
        Slot& slot = slot_of(n);
        work_.convert_block(slot.block, static_cast<size_t>(n % slots_.size()));
        publish_word(slot.stage, stage_converted(n));
        return true;
    }

    // The calling thread: takes the converted blocks in order. What they
    // leave pending is written, and their slots freed for the reader, a
    // batch at a time: after take_batch blocks, before it would wait for
    // the next block, and at the end of the run. It never waits holding a
    // slot, so the reader always has one to come to. With few workers,
    // while the block it needs is being converted, it converts blocks that
    // are read and that no worker has come to yet, rather than stand idle.
    void take_blocks() {
        uint64_t unwritten = 0; // the first block taken whose slot is not yet freed
        for (uint64_t n = 0;; ++n) {
            Slot& slot = slot_of(n);
            if (unwritten < n && slot.stage.load() != stage_converted(n))
                write_and_free(unwritten, n);
            if (!await_stage(slot.stage, stage_converted(n), helping_)) {
                write_and_free(unwritten, n);
                return;
            }
            bool go_on = take_and_write_on_failure(work_, slot.block,
                                                   static_cast<size_t>(n % slots_.size()));
            bool last = slot.block.ends_data || slot.block.over_long || slot.block.failure;
            if (!go_on || last || n + 1 - unwritten >= take_batch_)
                write_and_free(unwritten, n + 1);
            if (!go_on || last) return;
        }
    }

    // Writes what blocks [from, to) left pending and frees their slots for
    // the blocks a round later; `from` becomes `to`.
    void write_and_free(uint64_t& from, uint64_t to) {
        work_.write_taken();
        for (; from < to; ++from) {
            Slot& slot = slot_of(from);
            uint64_t next = from + slots_.size();
            slot.stage = stage_free(next);
            publish_word(slot.freed, stage_free(next));
            end_if_past_the_reading(slot, next);
        }
    }

    BlockWork& work_;
    LineBlockReader blocks_;
    std::vector<Slot> slots_;
    int workers_ = 1;
    bool helping_ = false; // the reader and the calling thread convert blocks too
    uint64_t take_batch_ = 1;
    std::vector<std::thread> threads_;
    std::atomic<uint64_t> published_{0};       // blocks filled so far
    std::atomic<bool> reading_done_{false};    // no block comes after them
    std::atomic<uint64_t> next_to_convert_{0}; // the next block a worker takes
    std::atomic<bool> stop_{false};
    // Changed for every block read and when the reading ends: the idle
    // workers wait on it, on a cache line of its own.
    alignas(64) HandoffWord blocks_read_{0};
};

} // namespace

size_t pipeline_block_capacity(const PipelineShape& shape) {
    return line_block_capacity(shape.block_size);
}

size_t pipeline_slot_count(const PipelineShape& shape) {
    if (shape.on_calling_thread) return 1;
    const int workers = workers_of(shape);
    const size_t batch = std::max<size_t>(shape.take_batch, 1);
    const size_t each_worker_and_the_batch = static_cast<size_t>(workers) + batch;
    // With many workers the consumer's writes bound the run, and slots past
    // one for each worker and the consumer's batch only hold blocks read
    // ahead: two more measured as fast on 15 processors at 6, 10 and 14
    // workers, and held about 200 KB more.
    if (!helped(workers)) return each_worker_and_the_batch;
    // With few workers the conversion bounds it. A slot of the reader's, one
    // to spare and a second batch let the reader go on while the consumer
    // holds the batch it writes: short of a slot, the reader converts rather
    // than reads, and the workers wait for blocks (at 2 workers they stood
    // idle for a sixth of the first pass).
    return each_worker_and_the_batch + 2 + batch;
}

int parse_worker_count(const char* setting) {
    if (!setting) return 0;
    std::string_view digits = setting;
    if (digits.empty() || digits.size() > 9) return 0;
    int wanted = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        wanted = wanted * 10 + (c - '0');
    }
    return wanted >= 1 && wanted <= most_settable_workers ? wanted : 0;
}

int pipeline_workers_for(long long size, int most) {
    most = std::max(most, 1);
    if (size < 0) return most;
    // A size of more than 2^k MiB and at most 2^(k+1) MiB gets k + 3.
    constexpr long long mib = 1 << 20;
    int workers = 2;
    for (long long past = (size - 1) / mib; past > 0 && workers < most; past /= 2)
        ++workers;
    return std::min(workers, most);
}

int pipeline_default_workers() {
    cpu_set_t cpus;
    int count = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    return std::clamp(count * 2 / 3, 1, most_workers);
}

void run_block_pipeline(FileHandle reader, BlockWork& work, const PipelineShape& shape) {
    LineBlockReader blocks(reader, shape.block_size);
    if (shape.on_calling_thread || shape.calling_thread_bytes > 0) {
        // The same work, block after block, with no other thread: for a
        // file too small to be worth starting them, or the first blocks of
        // one whose size is not known.
        auto bytes = std::make_unique_for_overwrite<char[]>(blocks.capacity());
        work.prepare_slots(1);
        for (size_t taken = 0; !blocks.ended();) {
            if (!shape.on_calling_thread && taken >= shape.calling_thread_bytes) break;
            LineBlock block = blocks.read(bytes.get());
            taken += block.size;
            work.convert_block(block, 0);
            bool go_on = take_and_write_on_failure(work, block, 0);
            // The block is read over the same bytes next: what it left
            // pending goes now.
            work.write_taken();
            if (!go_on || block.over_long || block.failure) return;
        }
        if (blocks.ended()) return;
    }
    work.prepare_slots(pipeline_slot_count(shape));
    Pipeline pipeline(std::move(blocks), work, shape);
    pipeline.run();
}
