// The hot loops of both passes are also made for x86-64 machines with wider
// vectors, from the same source by a target attribute: one form for AVX2
// (and the bit instructions that come with it), one for AVX-512 with its
// byte instructions, where a compare gives a 64-bit mask of a whole group
// and the kept bytes of a group are packed by one instruction. Which form
// runs is chosen once, at start, by what the machine has. Elsewhere only
// the baseline forms exist.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cstdint>
#include <immintrin.h>

#define VELDO_AVX2_FORMS 1
// What the AVX2 forms are compiled for.
#define VELDO_AVX2_TARGET "avx2,bmi,bmi2,popcnt"
#define VELDO_AVX512_FORMS 1
// What the AVX-512 forms are compiled for.
#define VELDO_AVX512_TARGET "avx512f,avx512bw,avx512vbmi,avx512vbmi2,avx2,bmi,bmi2,popcnt"

// Whether this machine runs them.
bool avx2_forms_usable();
bool avx512_forms_usable();

// The bits of the bytes of two 32-byte masks, the first's as bits 0 to 31.
__attribute__((target("avx2"))) inline uint64_t avx2_mask_of(__m256i low, __m256i high) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
           uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(high))} << 32;
}
#endif
