#include "convert/second_pass.h"

#include <algorithm>
#include <bit>
#include <string_view>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/console.h"

namespace {

#if defined(__SSE2__)
// The bits of 64 bytes.
[[gnu::always_inline]] inline CrLfGroup full_group_sse2(const char* bytes) {
    // A byte is at most 26 when the larger of it and 26 is 26.
    const __m128i highest = _mm_set1_epi8(data_end_byte), cr = _mm_set1_epi8('\r'),
                  lf = _mm_set1_epi8('\n');
    CrLfGroup g;
    for (size_t j = 0; j < 64; j += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + j));
        auto bits = [&](__m128i m) {
            return uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(m))} << j;
        };
        g.low |= bits(_mm_cmpeq_epi8(_mm_max_epu8(x, highest), highest));
        g.cr |= bits(_mm_cmpeq_epi8(x, cr));
        g.lf |= bits(_mm_cmpeq_epi8(x, lf));
    }
    return g;
}
#endif

CrLfGroup crlf_group(const char* bytes, size_t count) {
#if defined(__SSE2__)
    if (count == 64) return full_group_sse2(bytes);
#endif
    return crlf_group_scalar(bytes, count);
}

#if defined(VELDO_AVX2_FORMS)
// The bits of 64 bytes, 32 at a step.
__attribute__((target("avx2"))) CrLfGroup full_group_avx2(const char* bytes) {
    const __m256i highest = _mm256_set1_epi8(data_end_byte), cr = _mm256_set1_epi8('\r'),
                  lf = _mm256_set1_epi8('\n');
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
    CrLfGroup g;
    g.low = avx2_mask_of(_mm256_cmpeq_epi8(_mm256_max_epu8(low, highest), highest),
                         _mm256_cmpeq_epi8(_mm256_max_epu8(high, highest), highest));
    g.cr = avx2_mask_of(_mm256_cmpeq_epi8(low, cr), _mm256_cmpeq_epi8(high, cr));
    g.lf = avx2_mask_of(_mm256_cmpeq_epi8(low, lf), _mm256_cmpeq_epi8(high, lf));
    return g;
}

__attribute__((target("avx2"))) CrLfGroup crlf_group_wide(const char* bytes, size_t count) {
    return count == 64 ? full_group_avx2(bytes) : crlf_group_scalar(bytes, count);
}
#endif

#if defined(VELDO_AVX512_FORMS)
// The bits of 64 bytes, one compare each.
__attribute__((target("avx512f,avx512bw"))) CrLfGroup crlf_group_widest(const char* bytes,
                                                                        size_t count) {
    if (count < 64) return crlf_group_scalar(bytes, count);
    const __m512i x = _mm512_loadu_si512(bytes);
    CrLfGroup g;
    g.low = _mm512_cmple_epu8_mask(x, _mm512_set1_epi8(data_end_byte));
    g.cr = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\r'));
    g.lf = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\n'));
    return g;
}
#endif

// Whether a line of the second pass is blank: empty, or one space.
bool is_blank(std::string_view text) {
    return text.empty() || text == " ";
}

// The second pass on blocks. A worker lists the runs of kept lines of its
// block, as if no blank line came before the block; lines that end in CR LF
// stay where they stand in the block, any other gets its CR LF in a text of
// the slot's own. The consumer drops the block's first line when it is
// blank and the block before ended in a blank line, then leaves the runs to
// be written with those of the blocks taken with it in one call.
class SecondPass final : public BlockWork {
  public:
    SecondPass(FileHandle writer, const PipelineShape& shape)
        : writer_(writer), results_(pipeline_slot_count(shape)) {}

    void prepare_slots(size_t count) override {
        for (size_t slot = 0; slot < count; ++slot) {
            Runs& runs = results_[slot];
            runs.pieces.reserve(most_pieces);
            runs.rebuilt.reserve(rebuilt_capacity);
            runs.spare.reserve(text_max);
        }
        pending_.reserve(count * most_pieces);
    }

    void convert_block(const LineBlock& block, size_t slot) noexcept override {
        Runs& runs = results_[slot];
        runs.blank = false;
        runs.any_line = false;
        runs.first_blank = 0;
        list_runs(block, runs, block.data);
    }

    bool take_block(const LineBlock& block, size_t slot) override {
        if (console_break_pending()) return false;
        Runs& runs = results_[slot];
        if (runs.first_blank > 0 && blank_before_) runs.pieces[0].remove_prefix(runs.first_blank);
        for (;;) {
            pending_.add(runs.pieces);
            if (runs.over_long || runs.resume == block.data + block.size) break;
            // The rest of the block is listed over the same runs.
            write_taken();
            list_runs(block, runs, runs.resume);
        }
        if (runs.any_line) blank_before_ = runs.blank;
        if (runs.over_long || block.over_long) raise_error(5);
        if (block.failure) raise_block_failure(block.failure);
        return true;
    }

    void write_taken() override { pending_.write(writer_); }

  private:
    static constexpr size_t most_pieces = 256;
    static constexpr size_t rebuilt_capacity = 4 * 1024 + text_max + 2;

    // Each slot's on a cache line of its own: threads listing blocks of
    // neighbouring slots add pieces at every run.
    struct alignas(64) Runs {
        std::vector<std::string_view> pieces; // what is written, in order
        Text rebuilt;                         // the lines that get their CR LF here
        Text spare;                           // a line without its NULs
        const char* resume = nullptr;         // where the listing stopped
        bool over_long = false;               // the line at `resume` is too long
        bool blank = false;                   // the last line listed was blank
        bool any_line = false;                // the block has had a line
        size_t first_blank = 0;               // bytes of the block's first line, when blank
    };

    // Lists the runs from `from` on as list_runs does, when every line from
    // there ends in CR LF and holds no CR, LF, NUL or Ctrl-Z and none is over
    // long: the lines are not cut apart, and only those that may be blank
    // are looked at. False, with the runs as they were but for their pieces,
    // when the lines are not all of that form.
    template <CrLfGroup (*crlf_group)(const char*, size_t)>
    static bool list_plain_runs_by(const LineBlock& block, Runs& runs, const char* from) {
        const char* const end = block.data + block.size;
        const size_t n = static_cast<size_t>(end - from);
        if (n == 0) {
            runs.resume = end;
            return true;
        }
        // A LF at the start follows no CR of this stretch: the marks cannot
        // tell, so it is the long way.
        if (n < 2 || end[-2] != '\r' || end[-1] != '\n' || from[0] == '\n') return false;
        // The runs' state is changed only once the stretch is known to be of
        // the form, so that the long way starts from it as it was.
        size_t first_blank = runs.first_blank;
        constexpr size_t none = SIZE_MAX;
        // Where the last blank line so far ends: the line after it, if blank
        // too, is dropped.
        size_t blank_end = runs.blank ? 0 : none;
        size_t run_start = 0; // the kept lines now running
        size_t line_start = 0;
        // A line that may be blank at p: blank when it is empty or one space.
        // The last action of the stretch may stop before a dropped line when
        // the list of pieces is full.
        auto blank_line_at = [&](size_t p) -> bool {
            size_t e = from[p] == '\r'                         ? p + 2
                       : from[p] == ' ' && from[p + 1] == '\r' ? p + 3
                                                               : none;
            if (e == none) return true;
            if (blank_end == p) {
                if (runs.pieces.size() + 2 > most_pieces) {
                    if (p > run_start) runs.pieces.emplace_back(from + run_start, p - run_start);
                    runs.resume = from + p;
                    runs.blank = true;
                    runs.any_line = true;
                    runs.first_blank = first_blank;
                    return false;
                }
                if (p > run_start) runs.pieces.emplace_back(from + run_start, p - run_start);
                run_start = e;
            } else if (p == 0 && !runs.any_line) {
                first_blank = e;
            }
            blank_end = e;
            return true;
        };
        if (from[0] == '\r' || from[0] == ' ') {
            if (!blank_line_at(0)) return true;
        }
        // The bits of the group before: its last byte a CR, a LF.
        uint64_t cr_before = 0, lf_before = 0;
        for (size_t base = 0; base < n; base += 64) {
            const size_t count = std::min<size_t>(64, n - base);
            const CrLfGroup g = crlf_group(from + base, count);
            const uint64_t after_lf = g.lf << 1 | lf_before;
            // Every low code a CR or a LF, every CR followed by a LF and
            // every LF after a CR (the last CR's LF is in the next group).
            if (g.low != (g.cr | g.lf) || g.lf != (g.cr << 1 | cr_before)) return false;
            if (g.cr) {
                // A line of more than text_max characters is over long; a
                // group holds the end of at most one line begun before it.
                const size_t first_end = base + static_cast<size_t>(std::countr_zero(g.cr));
                if (first_end - line_start > static_cast<size_t>(text_max)) return false;
                line_start = base + static_cast<size_t>(63 - std::countl_zero(g.cr)) + 2;
            }
            // Lines that begin with a CR (empty), or that have one byte (a
            // space, when blank); the CR after the last byte is the next
            // group's.
            const bool cr_next = base + 64 < n && from[base + 64] == '\r';
            const uint64_t before_cr = g.cr >> 1 | uint64_t{cr_next} << 63;
            for (uint64_t blanks = after_lf & (g.cr | before_cr); blanks; blanks &= blanks - 1) {
                if (!blank_line_at(base + static_cast<size_t>(std::countr_zero(blanks))))
                    return true;
            }
            cr_before = g.cr >> 63;
            lf_before = g.lf >> 63;
        }
        if (n > run_start) runs.pieces.emplace_back(from + run_start, n - run_start);
        runs.blank = blank_end == n;
        runs.any_line = true;
        runs.first_blank = first_blank;
        runs.resume = end;
        return true;
    }

    // The same in the form for this machine (see wide_forms.h).
    static bool list_plain_runs(const LineBlock& block, Runs& runs, const char* from) {
#if defined(VELDO_AVX512_FORMS)
        if (avx512_forms_usable()) return list_plain_runs_avx512(block, runs, from);
#endif
#if defined(VELDO_AVX2_FORMS)
        if (avx2_forms_usable()) return list_plain_runs_avx2(block, runs, from);
#endif
        return list_plain_runs_by<crlf_group>(block, runs, from);
    }
#if defined(VELDO_AVX2_FORMS)
    __attribute__((target(VELDO_AVX2_TARGET), flatten)) static bool
    list_plain_runs_avx2(const LineBlock& block, Runs& runs, const char* from) {
        return list_plain_runs_by<crlf_group_wide>(block, runs, from);
    }
#endif
#if defined(VELDO_AVX512_FORMS)
    __attribute__((target(VELDO_AVX512_TARGET), flatten)) static bool
    list_plain_runs_avx512(const LineBlock& block, Runs& runs, const char* from) {
        return list_plain_runs_by<crlf_group_widest>(block, runs, from);
    }
#endif

    // Lists the runs from `from` on, until the block ends, a line is over
    // long or the lists are full.
    static void list_runs(const LineBlock& block, Runs& runs, const char* from) {
        runs.pieces.clear();
        runs.rebuilt.clear();
        runs.over_long = false;
        if (list_plain_runs(block, runs, from)) return;
        runs.pieces.clear();
        LineBlock rest = block;
        rest.size -= static_cast<size_t>(from - block.data);
        rest.data = from;
        BlockLines lines(rest, runs.spare);
        std::string_view text;
        const char* run_start = nullptr; // the kept lines now running in the block
        for (;;) {
            const char* at = lines.position();
            if (runs.pieces.size() + 2 > most_pieces ||
                runs.rebuilt.size() + text_max + 2 > rebuilt_capacity)
                break;
            BlockLines::Step step = lines.next(text);
            if (step == BlockLines::done) break;
            if (step == BlockLines::over_long) {
                runs.over_long = true;
                break;
            }
            bool blank = is_blank(text);
            bool kept = !(blank && runs.blank);
            bool first = !runs.any_line;
            runs.blank = blank;
            runs.any_line = true;
            const char* end = lines.position();
            bool in_place = text.data() == at && static_cast<size_t>(end - at) == text.size() + 2 &&
                            end[-1] == '\n';
            if (!kept || !in_place) {
                if (run_start)
                    runs.pieces.emplace_back(run_start, static_cast<size_t>(at - run_start));
                run_start = nullptr;
            }
            if (kept && in_place && !run_start) run_start = at;
            if (kept && !in_place) {
                size_t start = runs.rebuilt.size();
                runs.rebuilt.append(text);
                runs.rebuilt.append("\r\n");
                runs.pieces.emplace_back(runs.rebuilt.data() + start, text.size() + 2);
            }
            if (first && blank) runs.first_blank = text.size() + 2;
        }
        if (run_start)
            runs.pieces.emplace_back(run_start, static_cast<size_t>(lines.position() - run_start));
        runs.resume = lines.position();
    }

    FileHandle writer_;
    std::vector<Runs> results_;
    PendingWrites pending_; // the runs taken, not yet written
    bool blank_before_ = false;
};

} // namespace

CrLfGroup crlf_group_scalar(const char* bytes, size_t count) {
    CrLfGroup g;
    for (size_t j = 0; j < count; ++j) {
        const unsigned char c = static_cast<unsigned char>(bytes[j]);
        const uint64_t place = uint64_t{1} << j;
        if (c <= static_cast<unsigned char>(data_end_byte)) g.low |= place;
        if (c == '\r') g.cr |= place;
        if (c == '\n') g.lf |= place;
    }
    return g;
}

#if defined(__SSE2__)
CrLfGroup crlf_group_sse2(const char* bytes, size_t count) {
    return count < 64 ? crlf_group_scalar(bytes, count) : full_group_sse2(bytes);
}
#endif

#if defined(VELDO_AVX2_FORMS)
CrLfGroup crlf_group_avx2(const char* bytes, size_t count) {
    return crlf_group_wide(bytes, count);
}
#endif

#if defined(VELDO_AVX512_FORMS)
CrLfGroup crlf_group_avx512(const char* bytes, size_t count) {
    return crlf_group_widest(bytes, count);
}
#endif

void run_second_pass(FileHandle reader, FileHandle writer, const PipelineShape& shape) {
    SecondPass pass(writer, shape);
    run_block_pipeline(reader, pass, shape);
    // A recorded interruption stopped the pass between blocks; it is acted
    // on now that every thread has ended.
    console_check_break();
}
