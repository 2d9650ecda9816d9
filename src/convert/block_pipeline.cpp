#include "convert/block_pipeline.h"

#include "convert/handoff.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr char ctrl_z = 26;
// The head of a line carried over to the next block: its first byte, at
// most text_max bytes of its text and the CR that may end it.
constexpr size_t carry_capacity = text_max + 2;
constexpr int most_workers = 8;

// Removes the NULs from bytes[1, count) in place, keeping bytes[0] as it is
// so that a line made only of NULs still holds a byte and still counts as a
// line. Returns the new count.
size_t drop_nuls(char* bytes, size_t count) {
    if (count == 0) return 0;
    size_t out = 1;
    for (size_t i = 1; i < count; ++i)
        if (bytes[i] != '\0') bytes[out++] = bytes[i];
    return out;
}

// The length of the text of a line whose NULs drop_nuls has removed.
size_t text_size(const char* bytes, size_t count) {
    return count > 0 && bytes[0] == '\0' ? count - 1 : count;
}

// Where the block ends: just after the last CR or LF of bytes[0, count), 0
// when there is none.
size_t after_last_line_end(const char* bytes, size_t count) {
    const void* lf = memrchr(bytes, '\n', count);
    size_t from = lf ? static_cast<size_t>(static_cast<const char*>(lf) - bytes) + 1 : 0;
    const void* cr = memrchr(bytes + from, '\r', count - from);
    return cr ? static_cast<size_t>(static_cast<const char*>(cr) - bytes) + 1 : from;
}

// Reads a file from where it stands to the end of its data in blocks of
// whole lines: each block is cut after its last complete line end, and the
// line begun after the cut is carried to the next block. The first Ctrl-Z
// ends the data. A line that grows past what a block holds loses its NULs,
// which it would lose anyway, and ends the reading as over long when it is
// still too long; a failure of the reading (the exception it raised) ends
// it after the whole lines read before it.
class BlockReader {
  public:
    BlockReader(FileHandle reader, const PipelineShape& shape)
        : reader_(reader), block_size_(std::max<size_t>(shape.block_size, 1)),
          capacity_(pipeline_block_capacity(shape)),
          carry_(std::make_unique_for_overwrite<char[]>(carry_capacity)) {}

    // The bytes a block may need.
    size_t capacity() const { return capacity_; }
    // The last block has been read.
    bool ended() const { return ended_; }

    // Reads the next block into `bytes` (capacity() of them).
    PipelineBlock read(char* bytes) {
        PipelineBlock block;
        std::memcpy(bytes, carry_.get(), carried_);
        size_t size = carried_;
        size_t cut = 0;
        carried_ = 0;
        try {
            for (;;) {
                size_t got = file_read_bytes(reader_, bytes + size, block_size_);
                const void* z = got > 0 ? std::memchr(bytes + size, ctrl_z, got) : nullptr;
                if (z) got = static_cast<size_t>(static_cast<const char*>(z) - (bytes + size));
                size += got;
                if (z || got == 0) {
                    // The rest of the data is whole lines, the last
                    // perhaps without its line end.
                    block.ends_data = ended_ = true;
                    cut = size;
                    break;
                }
                // A CR at the end may be the first half of a CR LF: its
                // line goes on to the next block.
                size_t known = bytes[size - 1] == '\r' ? size - 1 : size;
                cut = after_last_line_end(bytes, known);
                if (cut > 0) break;
                // No line ends here yet: before the block could overflow,
                // the line is made as short as it can be.
                if (size + block_size_ > capacity_) {
                    size = shortened(bytes, size, block);
                    if (block.over_long) break;
                }
            }
        } catch (...) {
            block.failure = std::current_exception();
            ended_ = true;
            cut = after_last_line_end(bytes, size > 0 && bytes[size - 1] == '\r' ? size - 1 : size);
            block.partial_line = cut < size;
            size = cut;
        }
        // The line begun after the cut goes to the next block, made as
        // short as it can be when the carry could not hold it.
        if (size > cut) {
            char* tail = bytes + cut;
            size_t count = size - cut;
            if (count > carry_capacity) count = shortened(tail, count, block);
            std::memcpy(carry_.get(), tail, count);
            carried_ = count;
        }
        block.data = bytes;
        block.size = cut;
        return block;
    }

  private:
    // The head of a line without a line end yet, bytes[0, count), without
    // its NULs, and a CR it ends in kept; marks the block over long (and
    // the reading ended) when that is still longer than text_max. The new
    // count.
    size_t shortened(char* bytes, size_t count, PipelineBlock& block) {
        size_t known = bytes[count - 1] == '\r' ? count - 1 : count;
        size_t kept = drop_nuls(bytes, known);
        if (text_size(bytes, kept) > static_cast<size_t>(text_max)) {
            block.over_long = ended_ = true;
            return 0;
        }
        if (known < count) bytes[kept++] = '\r';
        return kept;
    }

    FileHandle reader_;
    size_t block_size_;
    size_t capacity_;
    std::unique_ptr<char[]> carry_;
    size_t carried_ = 0; // bytes of carry_ for the next block
    bool ended_ = false;
};

// Blocks every signal but those of a fault in this thread for as long as
// it lives, then puts the mask back; a thread started meanwhile keeps it.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t held;
        sigfillset(&held);
        for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
            sigdelset(&held, fault);
        pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t before_;
};

// One block under way. Its stage says, for block number n of the run, who
// holds the slot: 4n free for the reader to fill with block n, 4n + 1
// filled and waiting for a worker, 4n + 2 converted and waiting for the
// consumer. Block n always uses slot n % slot count, so a stage names the
// block as well as the step, and a thread never mistakes an older round of
// the slot for the block it waits for.
struct Slot {
    std::unique_ptr<char[]> input;
    PipelineBlock block;
    std::atomic<uint64_t> stage{0};
};

constexpr uint64_t stage_free(uint64_t n) {
    return 4 * n;
}
constexpr uint64_t stage_filled(uint64_t n) {
    return 4 * n + 1;
}
constexpr uint64_t stage_converted(uint64_t n) {
    return 4 * n + 2;
}

class Pipeline {
  public:
    Pipeline(FileHandle reader, BlockWork& work, const PipelineShape& shape)
        : work_(work), blocks_(reader, shape), slots_(pipeline_slot_count(shape)) {
        // Allocated now, touched only as the blocks fill them: a small file
        // pays only for the memory it uses.
        for (size_t i = 0; i < slots_.size(); ++i) {
            slots_[i].input = std::make_unique_for_overwrite<char[]>(blocks_.capacity());
            slots_[i].stage = stage_free(i);
        }
        workers_ = shape.workers > 0 ? shape.workers : pipeline_default_workers();
    }

    // Stops every thread and waits for it to end, however the run ends.
    ~Pipeline() {
        stop_ = true;
        handoff_.changed();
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

    // The reader thread: fills slot after slot with whole lines, and ends
    // after the block that ends the data or stops the reading.
    void read_blocks() noexcept {
        for (uint64_t n = 0; !blocks_.ended(); ++n) {
            Slot& slot = slot_of(n);
            handoff_.wait([&] { return slot.stage == stage_free(n) || stop_; });
            if (stop_) break;
            slot.block = blocks_.read(slot.input.get());
            slot.stage = stage_filled(n);
            // The count first: whoever sees the reading done then sees
            // every block it gave.
            published_ = n + 1;
            if (blocks_.ended()) reading_done_ = true;
            handoff_.changed();
        }
        reading_done_ = true;
        handoff_.changed();
    }

    // A worker thread: takes the next block number, waits for it to be
    // read, converts it.
    void convert_blocks() noexcept {
        for (;;) {
            uint64_t n = next_to_convert_.fetch_add(1);
            handoff_.wait([&] { return published_ > n || reading_done_ || stop_; });
            if (stop_ || published_ <= n) return;
            Slot& slot = slot_of(n);
            work_.convert_block(slot.block, static_cast<size_t>(n % slots_.size()));
            slot.stage = stage_converted(n);
            handoff_.changed();
        }
    }

    // The calling thread: takes the converted blocks in order and frees
    // their slots for the reader.
    void take_blocks() {
        for (uint64_t n = 0;; ++n) {
            Slot& slot = slot_of(n);
            handoff_.wait([&] {
                return slot.stage == stage_converted(n) || (reading_done_ && published_ <= n);
            });
            if (slot.stage != stage_converted(n)) return;
            bool go_on = work_.take_block(slot.block, static_cast<size_t>(n % slots_.size()));
            bool last = slot.block.ends_data || slot.block.over_long || slot.block.failure;
            slot.stage = stage_free(n + slots_.size());
            handoff_.changed();
            if (!go_on || last) return;
        }
    }

    BlockWork& work_;
    BlockReader blocks_;
    std::vector<Slot> slots_;
    int workers_ = 1;
    Handoff handoff_;
    std::vector<std::thread> threads_;
    std::atomic<uint64_t> published_{0};       // blocks filled so far
    std::atomic<bool> reading_done_{false};    // no block comes after them
    std::atomic<uint64_t> next_to_convert_{0}; // the next block a worker takes
    std::atomic<bool> stop_{false};
};

} // namespace

size_t pipeline_block_capacity(const PipelineShape& shape) {
    return carry_capacity + std::max<size_t>(shape.block_size, 1);
}

size_t pipeline_slot_count(const PipelineShape& shape) {
    if (shape.on_calling_thread) return 1;
    int workers = shape.workers > 0 ? shape.workers : pipeline_default_workers();
    return static_cast<size_t>(workers) + 3;
}

int pipeline_default_workers() {
    if (const char* setting = std::getenv("VELDO_THREADS")) {
        char* end = nullptr;
        long wanted = std::strtol(setting, &end, 10);
        if (end != setting && *end == '\0' && wanted >= 1 && wanted <= 64)
            return static_cast<int>(wanted);
    }
    cpu_set_t cpus;
    int count = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    return std::clamp(count, 1, most_workers);
}

void run_block_pipeline(FileHandle reader, BlockWork& work, const PipelineShape& shape) {
    if (shape.on_calling_thread) {
        // The same work, block after block, with no other thread: for a
        // file too small to be worth starting them.
        BlockReader blocks(reader, shape);
        auto bytes = std::make_unique_for_overwrite<char[]>(blocks.capacity());
        while (!blocks.ended()) {
            PipelineBlock block = blocks.read(bytes.get());
            work.convert_block(block, 0);
            if (!work.take_block(block, 0) || block.over_long || block.failure) return;
        }
        return;
    }
    Pipeline pipeline(reader, work, shape);
    pipeline.run();
}

void raise_block_failure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const RunError& error) {
        raise_error(error.code);
    }
}

// Past the line end at `hit` (end_ when the line ends with the block): a
// CR LF, or one CR or LF.
const char* BlockLines::past_line_end(const char* hit) const {
    if (hit == end_) return end_;
    return hit + (hit[0] == '\r' && hit + 1 < end_ && hit[1] == '\n' ? 2 : 1);
}

BlockLines::Step BlockLines::next(std::string_view& text) {
    if (at_ == end_) return done;
    const char* start = at_;
    const char* hit =
        start + line_break_in(std::string_view(start, static_cast<size_t>(end_ - start)));
    if (hit < end_ && *hit == '\0') return gather(start, hit, text);
    if (hit - start > text_max) return over_long;
    text = std::string_view(start, static_cast<size_t>(hit - start));
    at_ = past_line_end(hit);
    return line;
}

// A line with NULs in it: its text without them, gathered in the spare,
// which never grows past text_max.
BlockLines::Step BlockLines::gather(const char* start, const char* hit, std::string_view& text) {
    if (hit - start > text_max) return over_long;
    spare_.assign(start, hit);
    while (hit < end_ && *hit == '\0') {
        const char* from = hit + 1;
        hit = from + line_break_in(std::string_view(from, static_cast<size_t>(end_ - from)));
        if (spare_.size() + static_cast<size_t>(hit - from) > static_cast<size_t>(text_max))
            return over_long;
        spare_.append(from, hit);
    }
    text = spare_;
    at_ = past_line_end(hit);
    return line;
}
