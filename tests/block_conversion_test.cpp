// The conversion on the pipeline's threads must leave exactly what the same
// passes leave on the calling thread alone, in blocks of their usual size:
// the result, the screen, how the run ends, and after a failure the partial
// files, for every document of the engine corpus, at tiny blocks and several
// worker counts.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>

#include "convert/convert.h"
#include "state/endings.h"
#include "support/engine_corpus.h"
#include "support/fake_devices.h"
#include "support/temp_dir.h"
#include "text/files.h"

namespace {

// Everything a conversion leaves behind.
struct Outcome {
    std::string ending;  // how convert_document ended
    std::string result;  // PAGE.ASC, or "<none>"
    std::string scratch; // temp.fil, or "<none>"
    std::string screen;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << "ending " << o.ending << "\nresult " << testing::PrintToString(o.result)
               << "\nscratch " << testing::PrintToString(o.scratch) << "\nscreen\n"
               << o.screen;
}

// Converts doc.htm with the given shape. With `file_limit`, writes beyond
// that many bytes of a file fail as a full disk does.
Outcome convert_with(const TempDir& dir, const ConvertShape& how, long file_limit = -1) {
    VirtualConsole console(true);
    Outcome outcome;
    rlimit old_limit{};
    if (file_limit >= 0) {
        getrlimit(RLIMIT_FSIZE, &old_limit);
        rlimit limit = old_limit;
        limit.rlim_cur = static_cast<rlim_t>(file_limit);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    try {
        ClosingEnding ending = convert_document({"DOC.HTM", "DOC.ASC", {}}, how);
        outcome.ending = ending.outcome == outcome_completed
                             ? "converted"
                             : "end " + std::to_string(finish_status(ending.outcome)) +
                                   " outcome " + std::to_string(ending.outcome);
    } catch (const RunError& error) {
        outcome.ending =
            "error " + std::to_string(error.code) + " at " + std::to_string(error.statement);
    } catch (const ProgramEnd& end) {
        outcome.ending = "end " + std::to_string(end.status);
    }
    file_close_all(); // what the end of the program does
    if (file_limit >= 0) setrlimit(RLIMIT_FSIZE, &old_limit);
    outcome.result = dir.exists("DOC.ASC") ? dir.read("DOC.ASC") : "<none>";
    outcome.scratch = dir.exists("temp.fil") ? dir.read("temp.fil") : "<none>";
    for (int row = 1; row <= 25; ++row)
        outcome.screen += screen_text(row) + "\n";
    dir.write("DOC.ASC", "");
    std::remove((dir.path() + "/DOC.ASC").c_str());
    std::remove((dir.path() + "/temp.fil").c_str());
    return outcome;
}

ConvertShape on_the_calling_thread() {
    ConvertShape how;
    how.blocks_from = 1LL << 62;
    return how;
}

class BlockConversion : public testing::TestWithParam<BlockShape> {
  protected:
    void SetUp() override { signal(SIGXFSZ, SIG_IGN); }
    void TearDown() override { signal(SIGXFSZ, SIG_DFL); }
};

TEST_P(BlockConversion, LeavesWhatTheCallingThreadAloneLeaves) {
    TempDir dir;
    ConvertShape blocks = on_blocks(GetParam());
    for (const CorpusDocument& document : engine_corpus()) {
        if (blocks.lines.block_size == 1 && document.bytes.size() > 50000) continue;
        dir.write("doc.htm", document.bytes);
        EXPECT_EQ(convert_with(dir, blocks), convert_with(dir, on_the_calling_thread()))
            << document.name;
    }
}

// The screen without its progress dots.
Outcome without_dots(Outcome outcome) {
    std::erase(outcome.screen, '.');
    return outcome;
}

// A full disk in either pass: everything before the failing write is
// there, nothing after it, at every limit. How many dots show then depends
// on where the writing stood, which the blocks move.
TEST_P(BlockConversion, FailsAtTheSameWriteOnAFullDisk) {
    TempDir dir;
    ConvertShape blocks = on_blocks(GetParam());
    std::string document;
    for (int i = 0; i < 3000; ++i)
        document += i % 9 == 0 ? "\r\n\r\n" : "<p>Line " + std::to_string(i) + " of the page\r\n";
    dir.write("doc.htm", document);
    for (long limit : {0L, 1L, 1000L, 40000L, 65536L, 70001L}) {
        EXPECT_EQ(without_dots(convert_with(dir, blocks, limit)),
                  without_dots(convert_with(dir, on_the_calling_thread(), limit)))
            << "limit " << limit;
    }
}

// A small file stays on the calling thread; a larger one goes through the
// pipeline, in blocks of the same size whatever its size, so that a large
// document takes no more memory than one of a megabyte.
TEST(ConvertShape, FilesOfEverySizeGoInTheSameBlocks) {
    TempDir dir;
    ConvertShape how;
    struct Row {
        long long size;
        bool on_calling_thread;
    } rows[] = {{how.blocks_from - 1, true}, {how.blocks_from, false}, {8LL << 20, false}};
    for (const Row& row : rows) {
        dir.write("doc.htm", std::string(static_cast<size_t>(row.size), 'x'));
        FileHandle reader = file_open_read("doc.htm");
        PipelineShape lines = how.over(how.lines, reader), copy = how.over(how.copy, reader);
        file_close(reader);
        EXPECT_EQ(lines.on_calling_thread, row.on_calling_thread) << row.size;
        EXPECT_EQ(lines.block_size, how.lines.block_size) << row.size;
        EXPECT_EQ(copy.block_size, how.copy.block_size) << row.size;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, BlockConversion, testing::ValuesIn(block_shapes()),
                         block_shape_name<testing::TestParamInfo<BlockShape>>);

} // namespace
