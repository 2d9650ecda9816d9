// The block pipeline must give exactly the lines that file_read_line gives,
// in order, however small the blocks and however many the workers, and stop
// at the same over-long line; and it takes its number of workers from
// VELDO_THREADS or the processors.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sched.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "convert/block_pipeline.h"
#include "support/engine_corpus.h"
#include "support/temp_dir.h"
#include "text/files.h"

namespace {

// Every line with a CR LF after it; "<over long>" for the line that ends
// the reading with error 5.
std::string lines_read_one_by_one(const std::string& name) {
    std::string all;
    FileHandle reader = file_open_read(name);
    Text line;
    while (!file_at_end(reader)) {
        if (error_of([&] { file_read_line(reader, line); }) == 5) {
            all += "<over long>";
            break;
        }
        all += line;
        all += "\r\n";
    }
    file_close(reader);
    return all;
}

// Copies the lines of each block to the block's own text; the consumer
// joins them when they are written, reading them where they lie in the
// slot's results, which a slot freed too soon would have overwritten (or
// moved). Each worker keeps its spare in the slot's results.
class LineCopy : public BlockWork {
  public:
    explicit LineCopy(size_t slots) : out_(slots), spare_(slots) {}

    void convert_block(const LineBlock& block, size_t slot) noexcept override {
        std::string& out = out_[slot];
        out.clear();
        BlockLines lines(block, spare_[slot]);
        std::string_view text;
        for (;;) {
            BlockLines::Step step = lines.next(text);
            if (step == BlockLines::done) break;
            if (step == BlockLines::over_long) {
                out += "<over long>";
                return;
            }
            out += text;
            out += "\r\n";
        }
        if (block.over_long) out += "<over long>";
    }

    bool take_block(const LineBlock& block, size_t slot) override {
        EXPECT_FALSE(block.failure);
        pending_.push_back(out_[slot]);
        taken += out_[slot];
        ++blocks;
        return out_[slot].find("<over long>") == std::string::npos;
    }

    void write_taken() override {
        for (std::string_view text : pending_)
            all += text;
        pending_.clear();
    }

    std::string all;   // as written
    std::string taken; // as taken
    int blocks = 0;

  protected:
    std::vector<std::string_view> pending_;
    std::vector<std::string> out_;
    std::vector<Text> spare_;
};

// `count` short lines, each with its number.
std::string numbered_lines(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += "line " + std::to_string(i) + " of text\r\n";
    return bytes;
}

std::string lines_by_blocks(const std::string& name, const PipelineShape& shape) {
    FileHandle reader = file_open_read(name);
    LineCopy copy(pipeline_slot_count(shape));
    run_block_pipeline(reader, copy, shape);
    file_close(reader);
    return copy.all;
}

class BlockPipelineLines : public testing::TestWithParam<BlockShape> {};

TEST_P(BlockPipelineLines, AreThoseOfTheLineReader) {
    TempDir dir;
    PipelineShape shape = GetParam().pipeline();
    for (const CorpusDocument& document : engine_corpus()) {
        // One-byte blocks read a byte per call: the long documents are left
        // to the larger blocks.
        if (shape.block_size == 1 && document.bytes.size() > 50000) continue;
        dir.write("doc.htm", document.bytes);
        EXPECT_EQ(lines_by_blocks("doc.htm", shape), lines_read_one_by_one("doc.htm"))
            << document.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, BlockPipelineLines, testing::ValuesIn(block_shapes()),
                         block_shape_name<testing::TestParamInfo<BlockShape>>);

// A read that fails ends the run after the lines before it, and reaches the
// consumer as the failure of the last block: a document cut short after it
// was opened fails (62) where its data now ends, once every whole line
// before that has been taken; a handle open for writing fails at its first
// read, before any line.
TEST(BlockPipeline, ReadFailureReachesTheConsumerAfterTheLinesBefore) {
    TempDir dir;
    PipelineShape shape{97, 2};
    class Failing : public LineCopy {
      public:
        using LineCopy::LineCopy;
        bool take_block(const LineBlock& block, size_t slot) override {
            EXPECT_EQ(failure, 0) << "a block taken after the failure";
            all += out_[slot];
            if (block.failure) failure = error_of([&] { raise_block_failure(block.failure); });
            return true;
        }
        int failure = 0;
    };
    std::string bytes;
    for (int i = 0; i < 300; ++i)
        bytes += "line " + std::to_string(i) + " of the document\r\n";
    const size_t first_end = bytes.find("\r\n") + 2;
    // Cut to nothing, at the first line end, inside the first line and the
    // second, inside a later block, and before the last byte.
    for (size_t cut : {size_t{0}, first_end, first_end - 4, first_end + 5, size_t{97 * 7 + 13},
                       bytes.size() - 1}) {
        SCOPED_TRACE(testing::Message() << "cut at " << cut);
        dir.write("doc.htm", bytes);
        FileHandle reader = file_open_read("doc.htm");
        ASSERT_EQ(truncate("doc.htm", static_cast<off_t>(cut)), 0);
        Failing failing(pipeline_slot_count(shape));
        run_block_pipeline(reader, failing, shape);
        file_close(reader);
        EXPECT_EQ(failing.failure, 62);
        size_t last_end = cut < 2 ? std::string::npos : bytes.rfind("\r\n", cut - 2);
        EXPECT_EQ(failing.all, last_end == std::string::npos ? "" : bytes.substr(0, last_end + 2));
    }

    FileHandle writer = file_open_write("out.txt");
    Failing failing(pipeline_slot_count(shape));
    run_block_pipeline(writer, failing, shape);
    EXPECT_EQ(failing.failure, 62);
    EXPECT_EQ(failing.all, "");
    file_close(writer);
}

// An exception of the consumer stops the run and comes out of it, with
// every thread ended, and what the blocks taken up to it left pending
// written first.
TEST(BlockPipeline, ConsumerExceptionStopsTheRun) {
    TempDir dir;
    const std::string bytes = numbered_lines(20000);
    dir.write("doc.htm", bytes);
    PipelineShape shape{.block_size = 97, .workers = 4, .take_batch = 3};
    class Throwing : public LineCopy {
      public:
        using LineCopy::LineCopy;
        bool take_block(const LineBlock& block, size_t slot) override {
            LineCopy::take_block(block, slot);
            if (blocks == 5) raise_error(61);
            return true;
        }
    } throwing(pipeline_slot_count(shape));
    FileHandle reader = file_open_read("doc.htm");
    EXPECT_EQ(error_of([&] { run_block_pipeline(reader, throwing, shape); }), 61);
    EXPECT_EQ(throwing.blocks, 5);
    EXPECT_FALSE(throwing.taken.empty());
    EXPECT_EQ(throwing.all, throwing.taken);
    EXPECT_EQ(bytes.substr(0, throwing.taken.size()), throwing.taken);
    file_close(reader);
}

// With one worker, and the first conversion made on a thread other than the
// calling one held (the worker's, or the reader's when the worker has not
// started yet), the other threads do not stand idle: the reader, once every
// slot is filled, and the calling thread, waiting for the held block,
// convert the blocks after it. The held conversion is let go as soon as
// another thread starts one, which the reader or the worker is sure to do;
// conversions are made slow, so that the calling thread mostly finds the
// block it needs still under way. The lines come out as they were, in
// order.
TEST(BlockPipeline, TheReaderAndTheCallingThreadConvertBlocksWhileTheyWait) {
    TempDir dir;
    const std::string bytes = numbered_lines(3000);
    dir.write("doc.htm", bytes);
    PipelineShape shape{.block_size = 512, .workers = 1};
    class Held : public LineCopy {
      public:
        using LineCopy::LineCopy;
        void convert_block(const LineBlock& block, size_t slot) noexcept override {
            const std::thread::id self = std::this_thread::get_id();
            bool first_elsewhere = false;
            {
                std::lock_guard lock(mutex_);
                first_elsewhere = self != caller_ && !held_one_;
                held_one_ = held_one_ || first_elsewhere;
                converters_.insert(self);
            }
            started_.notify_all();
            if (first_elsewhere) {
                std::unique_lock lock(mutex_);
                let_go = started_.wait_for(lock, std::chrono::seconds(10),
                                           [&] { return converters_.size() > 1; });
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (self == caller_) ++by_caller;
            LineCopy::convert_block(block, slot);
        }
        size_t converters() {
            std::lock_guard lock(mutex_);
            return converters_.size();
        }
        bool let_go = false;
        std::atomic<int> by_caller{0};

      private:
        const std::thread::id caller_ = std::this_thread::get_id();
        std::mutex mutex_;
        std::condition_variable started_;
        std::set<std::thread::id> converters_;
        bool held_one_ = false;
    } held(pipeline_slot_count(shape));
    FileHandle reader = file_open_read("doc.htm");
    run_block_pipeline(reader, held, shape);
    file_close(reader);
    EXPECT_EQ(held.all, bytes);
    EXPECT_TRUE(held.let_go);
    EXPECT_EQ(held.converters(), 3u) << "the worker, the reader and the calling thread";
    EXPECT_GT(held.by_caller.load(), 0);
}

// By default two thirds of the processors this thread may run on, at least
// one and at most 16.
TEST(BlockPipeline, DefaultWorkersAreTwoThirdsOfTheProcessors) {
    cpu_set_t processors;
    ASSERT_EQ(sched_getaffinity(0, sizeof processors, &processors), 0);
    EXPECT_EQ(pipeline_default_workers(), std::clamp(CPU_COUNT(&processors) * 2 / 3, 1, 16));
    cpu_set_t one;
    CPU_ZERO(&one);
    size_t first = 0;
    while (!CPU_ISSET(first, &processors))
        ++first;
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(pipeline_default_workers(), 1);
    sched_setaffinity(0, sizeof processors, &processors);
}

// By default a document gets 2 workers up to 1 MiB and one more each time
// its size doubles, never more than the processors give; one whose size is
// not known gets those.
TEST(BlockPipeline, TheDefaultWorkersGrowWithTheDocument) {
    constexpr long long mib = 1 << 20;
    struct Row {
        long long size;
        int most;
        int workers;
    } rows[] = {{-1, 10, 10},        {0, 10, 2},          {512 * 1024, 10, 2}, {mib, 10, 2},
                {mib + 1, 10, 3},    {4 * mib, 10, 4},    {10 * mib, 10, 6},   {40 * mib, 10, 8},
                {200 * mib, 10, 10}, {1LL << 40, 10, 10}, {1LL << 40, 16, 16}, {200 * mib, 16, 10},
                {mib, 1, 1},         {40 * mib, 4, 4},    {-1, 0, 1}};
    for (const Row& row : rows)
        EXPECT_EQ(pipeline_workers_for(row.size, row.most), row.workers)
            << row.size << " bytes, at most " << row.most;
}

// VELDO_THREADS, a number from 1 to 64 in digits, names the workers; any
// other value names none (0), and the default is taken.
TEST(BlockPipeline, VeldoThreadsIsANumberFrom1To64) {
    struct Row {
        const char* value;
        int workers;
    } rows[] = {{"1", 1},  {"2", 2},  {"8", 8},  {"17", 17},        {"64", 64}, {"064", 64},
                {"", 0},   {"0", 0},  {"65", 0}, {"4x", 0},         {"-2", 0},  {" 3", 0},
                {"3 ", 0}, {"x4", 0}, {"+3", 0}, {"99999999999", 0}};
    for (const Row& row : rows)
        EXPECT_EQ(parse_worker_count(row.value), row.workers)
            << "VELDO_THREADS=\"" << row.value << '"';
    EXPECT_EQ(parse_worker_count(nullptr), 0);
}

} // namespace
