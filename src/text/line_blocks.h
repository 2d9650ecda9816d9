// The lines of a file, in blocks: a file is read in large blocks of whole
// lines, and a block is cut into its lines. These are the line-file rules in
// one place: a line ends at CR LF, at a CR or a LF on its own; NUL bytes are
// dropped from the text; the first Ctrl-Z ends the data; a line of more than
// text_max bytes is over long. The file primitives read lines through them,
// and so do the conversion's passes, block by block.
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <string_view>

#include "text/text.h"

using FileHandle = int;

// The byte that ends the data of a line file.
constexpr char data_end_byte = 26; // Ctrl-Z

// One block of a file: whole lines. Every line but the last ends in its
// line end; the last one may lack it only when the block ends the data.
struct LineBlock {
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

// The failure that stopped the reading of a block, raised where the reader
// of the lines has come to it: a failing primitive's code under this
// thread's statement number, as if the read had been made here; anything
// else (an interruption) as it is.
[[noreturn]] void raise_block_failure(const std::exception_ptr& failure);

// Reads a file from where it stands to the end of its data in blocks of
// whole lines: each block is cut after its last complete line end, and the
// line begun after the cut is carried to the next block. A line that grows
// past what a block holds loses its NULs, which it would lose anyway, and
// ends the reading as over long when it is still too long. A failure of the
// reading ends it after the whole lines read before it; an interruption
// only stops it there, and the next block goes on where it stopped.
class LineBlockReader {
  public:
    // Reads `block_size` bytes at a time (at least 1).
    LineBlockReader(FileHandle reader, size_t block_size);

    // The bytes a block may need.
    size_t capacity() const { return capacity_; }
    // The last block has been read.
    bool ended() const { return ended_; }
    // Reads the next block into `bytes` (capacity() of them).
    LineBlock read(char* bytes);

  private:
    size_t shortened(char* bytes, size_t count, LineBlock& block);

    FileHandle reader_;
    size_t block_size_;
    size_t capacity_;
    std::unique_ptr<char[]> carry_;
    size_t carried_ = 0; // bytes of carry_ for the next block
    bool ended_ = false;
};

// The bytes of the longest block for a block size.
size_t line_block_capacity(size_t block_size);

// The lines of a block.
class BlockLines {
  public:
    enum Step { line, over_long, done };

    // `spare` holds the text of a line that had NULs in it; reused from
    // block to block so that no line needs new storage.
    BlockLines(const LineBlock& block, Text& spare)
        : at_(block.data), end_(block.data + block.size), spare_(&spare) {}

    // The next line, in `text`: a view into the block, or into the spare
    // text when NULs were dropped. Valid until the next call. An over-long
    // line is not passed: the same step comes again.
    Step next(std::string_view& text);
    // Where the line that `next` gives next begins.
    const char* position() const { return at_; }
    // Passes the line that begins at position() and whose text, without
    // NULs, is the `length` bytes there: the line end follows them.
    void pass_line(size_t length) { at_ = past_line_end(at_ + length); }
    // Whether every line has been given.
    bool at_end() const { return at_ == end_; }

  private:
    Step gather(const char* start, const char* hit, std::string_view& text);
    // Past the line end at `hit` (end_ when the line ends with the block):
    // a CR LF, or one CR or LF. Here, so that a pass of a line costs no call.
    const char* past_line_end(const char* hit) const {
        if (hit == end_) return end_;
        return hit + (hit[0] == '\r' && hit + 1 < end_ && hit[1] == '\n' ? 2 : 1);
    }

    const char* at_;
    const char* end_;
    Text* spare_;
};
