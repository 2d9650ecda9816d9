// The second pass of the conversion: the result of the first pass copied
// with only the first blank line (empty, or one space) of every run of them
// kept. It runs on blocks of lines, on the calling thread for a small file
// and on the pipeline for a large one; the same code either way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/block_pipeline.h"
#include "convert/wide_forms.h"
#include "text/files.h"

// Copies `reader` from where it stands into `writer`. A failure raises the
// RunError where the copy stood, under the caller's statement number.
void run_second_pass(FileHandle reader, FileHandle writer, const PipelineShape& shape);

// What the second pass looks at in a stretch of the first pass's lines,
// 64 bytes at a time: bytes[0, count), count at most 64, bit j for byte j.
// The first pass writes only lines that end in CR LF and hold no CR, LF,
// NUL or Ctrl-Z; such a stretch is copied as it stands but for its blank
// lines, found from these bits without cutting it into its lines. A scalar
// form and the vector ones where the machine has them, which give the same
// bits; none reads a byte past the count.
struct CrLfGroup {
    uint64_t low = 0; // codes up to 26: CR, LF, NUL and Ctrl-Z among them
    uint64_t cr = 0;  // CR
    uint64_t lf = 0;  // LF
};
CrLfGroup crlf_group_scalar(const char* bytes, size_t count);
#if defined(__SSE2__)
CrLfGroup crlf_group_sse2(const char* bytes, size_t count);
#endif
#if defined(VELDO_AVX2_FORMS)
// The AVX2 form, for a machine that has it (avx2_forms_usable).
CrLfGroup crlf_group_avx2(const char* bytes, size_t count);
#endif
#if defined(VELDO_AVX512_FORMS)
// The AVX-512 form (avx512_forms_usable).
CrLfGroup crlf_group_avx512(const char* bytes, size_t count);
#endif
