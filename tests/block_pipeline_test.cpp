// The block pipeline must give exactly the lines that file_read_line gives,
// in order, however small the blocks and however many the workers, and stop
// at the same over-long line.
#include <gtest/gtest.h>

#include <string>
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
// joins them. Each worker keeps its spare in the slot's results.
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
        all += out_[slot];
        ++blocks;
        return out_[slot].find("<over long>") == std::string::npos;
    }

    std::string all;
    int blocks = 0;

  private:
    std::vector<std::string> out_;
    std::vector<Text> spare_;
};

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
    PipelineShape shape{GetParam().block_size, GetParam().workers};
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
// consumer as the failure of the last block.
TEST(BlockPipeline, ReadFailureReachesTheConsumerAfterTheLinesBefore) {
    TempDir dir;
    FileHandle writer = file_open_write("out.txt");
    PipelineShape shape{97, 2};
    // A handle open for writing cannot be read: the first read fails.
    class Failing : public LineCopy {
      public:
        using LineCopy::LineCopy;
        bool take_block(const LineBlock& block, size_t) override {
            failed = static_cast<bool>(block.failure);
            return true;
        }
        bool failed = false;
    } failing(pipeline_slot_count(shape));
    run_block_pipeline(writer, failing, shape);
    EXPECT_TRUE(failing.failed);
    file_close(writer);
}

// An exception of the consumer stops the run and comes out of it, with
// every thread ended.
TEST(BlockPipeline, ConsumerExceptionStopsTheRun) {
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 20000; ++i)
        bytes += "some line of text\r\n";
    dir.write("doc.htm", bytes);
    PipelineShape shape{97, 4};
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
    file_close(reader);
}

} // namespace
