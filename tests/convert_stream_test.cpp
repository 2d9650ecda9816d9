// The filter's conversion gives exactly the bytes a conversion of the file
// leaves in its result, for every document of the engine corpus, at tiny
// blocks and several workers; an early end keeps the text of the lines
// before it and names the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

#include "convert/convert_stream.h"
#include "support/engine_corpus.h"
#include "support/fake_devices.h"
#include "support/temp_dir.h"
#include "text/files.h"

namespace {

// The result of converting DOC.HTM as a file, or "<ended>" when the
// conversion ended early.
std::string converted_as_a_file(const TempDir& dir) {
    VirtualConsole console(true);
    std::string result = "<ended>";
    try {
        if (convert_document({"DOC.HTM", "DOC.ASC", {}}).outcome == outcome_completed)
            result = dir.read("DOC.ASC");
    } catch (const RunError&) {
    }
    file_close_all();
    return result;
}

// Streams doc.htm into out.txt; the ending, and what out.txt holds.
StreamEnd streamed(const TempDir& dir, std::string& text, const ConvertShape& how = {}) {
    int in = open((dir.path() + "/doc.htm").c_str(), O_RDONLY | O_CLOEXEC);
    int out =
        open((dir.path() + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    StreamEnd end =
        convert_stream(file_open_descriptor(in, false), file_open_descriptor(out, true), how);
    file_close_all();
    text = dir.read("out.txt");
    return end;
}

class StreamConversion : public testing::TestWithParam<BlockShape> {};

TEST_P(StreamConversion, GivesTheBytesOfTheFilesResult) {
    TempDir dir;
    for (const CorpusDocument& document : engine_corpus()) {
        if (GetParam().block_size == 1 && document.bytes.size() > 50000) continue;
        dir.write("doc.htm", document.bytes);
        std::string expected = converted_as_a_file(dir);
        std::string text;
        StreamEnd end = streamed(dir, text, on_blocks(GetParam()));
        if (expected == "<ended>") {
            EXPECT_NE(end.kind, StreamEnd::Kind::converted) << document.name;
        } else {
            EXPECT_EQ(end.kind, StreamEnd::Kind::converted) << document.name;
            EXPECT_TRUE(text == expected) << document.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, StreamConversion, testing::ValuesIn(block_shapes()),
                         block_shape_name<testing::TestParamInfo<BlockShape>>);

// From a pipe, whose size is not known, the first blocks go on the calling
// thread and the rest through the threads: the bytes are still the file's
// result, for a document that starts the threads and for one that never does.
TEST(StreamConversionFromAPipe, GivesTheBytesOfTheFilesResult) {
    TempDir dir;
    ConvertShape how;
    how.blocks_from = 4096;
    how.lines = {97, 3};
    how.copy = {512, 1};
    for (const CorpusDocument& document : engine_corpus()) {
        if (document.bytes.size() > 200000) continue;
        dir.write("doc.htm", document.bytes);
        std::string expected = converted_as_a_file(dir);
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        std::thread feeder([&] {
            std::string_view rest = document.bytes;
            while (!rest.empty()) {
                ssize_t put = write(ends[1], rest.data(), std::min<size_t>(rest.size(), 3000));
                if (put <= 0) break;
                rest.remove_prefix(static_cast<size_t>(put));
            }
            close(ends[1]);
        });
        int out =
            open((dir.path() + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        StreamEnd end = convert_stream(file_open_descriptor(ends[0], false),
                                       file_open_descriptor(out, true), how);
        feeder.join();
        file_close_all();
        if (expected == "<ended>") {
            EXPECT_NE(end.kind, StreamEnd::Kind::converted) << document.name;
        } else {
            EXPECT_EQ(end.kind, StreamEnd::Kind::converted) << document.name;
            EXPECT_TRUE(dir.read("out.txt") == expected) << document.name;
        }
    }
}

TEST(StreamConversionFromAPipe, BeginsOnTheCallingThread) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    FileHandle reader = file_open_descriptor(ends[0], false);
    ConvertShape how;
    PipelineShape lines = how.over(how.lines, reader);
    EXPECT_FALSE(lines.on_calling_thread);
    EXPECT_EQ(lines.block_size, how.lines.block_size);
    EXPECT_EQ(lines.calling_thread_bytes, static_cast<size_t>(how.blocks_from));
    file_close_all();
    close(ends[1]);
}

// A line too long for the filter, or too long to be held at all: the text of
// the lines before it, blank runs folded, and the line's number.
TEST(StreamConversionEnd, KeepsTheLinesBeforeAndNamesTheLine) {
    TempDir dir;
    const struct {
        const char* what;
        std::string document;
        StreamEnd::Kind kind;
        unsigned long long line;
    } cases[] = {
        {"longer than 900", "one\r\n\r\n\r\ntwo\r\n" + std::string(901, 'a') + "\r\nthree\r\n",
         StreamEnd::Kind::line_too_long, 5},
        {"longer than the text limit", "one\r\n" + std::string(40000, 'b') + "\r\nthree\r\n",
         StreamEnd::Kind::line_over_limit, 2},
    };
    for (const auto& c : cases) {
        dir.write("doc.htm", c.document);
        std::string text;
        StreamEnd end = streamed(dir, text);
        EXPECT_EQ(end.kind, c.kind) << c.what;
        EXPECT_EQ(end.line, c.line) << c.what;
        EXPECT_EQ(text, c.line == 5 ? "one\r\n\r\ntwo\r\n" : "one\r\n") << c.what;
    }
}

} // namespace
