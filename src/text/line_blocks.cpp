#include "text/line_blocks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/errors.h"
#include "text/files.h"
#include "text/interrupts.h"

namespace {

// The head of a line carried over to the next block: its first byte, at
// most text_max bytes of its text and the CR that may end it.
constexpr size_t carry_capacity = text_max + 2;
constexpr char ctrl_z = data_end_byte;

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

bool has_byte(uint64_t word, uint64_t byte) {
    uint64_t x = word ^ (byte * 0x0101010101010101ull);
    return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

bool is_special(char c) {
    return c == '\r' || c == '\n' || c == '\0' || c == ctrl_z;
}

// The first CR, LF, NUL or Ctrl-Z in [p, end), sixteen or eight bytes at a
// time; end when there is none.
const char* find_special(const char* p, const char* end) {
#if defined(__SSE2__)
    // All four are codes up to 26: a block without such a code is passed at
    // once, and only one with some is compared exactly.
    const __m128i highest = _mm_set1_epi8(ctrl_z);
    while (end - p >= 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(x, highest), highest))) {
            __m128i hits = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\r')),
                             _mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))),
                _mm_or_si128(_mm_cmpeq_epi8(x, _mm_setzero_si128()), _mm_cmpeq_epi8(x, highest)));
            if (int bits = _mm_movemask_epi8(hits))
                return p + __builtin_ctz(static_cast<unsigned>(bits));
        }
        p += 16;
    }
#endif
    while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if (has_byte(word, '\r') || has_byte(word, '\n') || has_byte(word, 0) ||
            has_byte(word, ctrl_z))
            break;
        p += 8;
    }
    while (p < end && !is_special(*p))
        ++p;
    return p;
}

size_t line_break_in(const char* from, const char* end) {
    return static_cast<size_t>(find_special(from, end) - from);
}

} // namespace

size_t line_block_capacity(size_t block_size) {
    return carry_capacity + std::max<size_t>(block_size, 1);
}

LineBlockReader::LineBlockReader(FileHandle reader, size_t block_size)
    : reader_(reader), block_size_(std::max<size_t>(block_size, 1)),
      capacity_(line_block_capacity(block_size)),
      carry_(std::make_unique_for_overwrite<char[]>(carry_capacity)) {}

LineBlock LineBlockReader::read(char* bytes) {
    LineBlock block;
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
    } catch (const Interrupted&) {
        // Only stopped: the bytes read so far are read again next time.
        block.failure = std::current_exception();
        cut = after_last_line_end(bytes, size > 0 && bytes[size - 1] == '\r' ? size - 1 : size);
        block.partial_line = cut < size;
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

// The head of a line without a line end yet, bytes[0, count), without
// its NULs, and a CR it ends in kept; marks the block over long (and
// the reading ended) when that is still longer than text_max. The new
// count.
size_t LineBlockReader::shortened(char* bytes, size_t count, LineBlock& block) {
    size_t known = bytes[count - 1] == '\r' ? count - 1 : count;
    size_t kept = drop_nuls(bytes, known);
    if (text_size(bytes, kept) > static_cast<size_t>(text_max)) {
        block.over_long = ended_ = true;
        return 0;
    }
    if (known < count) bytes[kept++] = '\r';
    return kept;
}

void raise_block_failure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const RunError& error) {
        raise_error(error.code);
    }
}

BlockLines::Step BlockLines::next(std::string_view& text) {
    if (at_ == end_) return done;
    const char* start = at_;
    const char* hit = start + line_break_in(start, end_);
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
    spare_->assign(start, hit);
    while (hit < end_ && *hit == '\0') {
        const char* from = hit + 1;
        hit = from + line_break_in(from, end_);
        if (spare_->size() + static_cast<size_t>(hit - from) > static_cast<size_t>(text_max))
            return over_long;
        spare_->append(from, hit);
    }
    text = *spare_;
    at_ = past_line_end(hit);
    return line;
}
