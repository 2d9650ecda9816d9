// Short copies done in line: the lines of a document are short, and a call
// of the library's memmove costs more than moving them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Copies `count` bytes (fewer than 16) from `from` to `to`. The two may
// overlap when `to` is at or before `from`: every load comes before the
// stores that could overwrite it.
inline void copy_short_down(char* to, const char* from, size_t count) {
    if (count >= 8) {
        uint64_t first, last;
        std::memcpy(&first, from, 8);
        std::memcpy(&last, from + count - 8, 8);
        std::memcpy(to, &first, 8);
        std::memcpy(to + count - 8, &last, 8);
    } else if (count >= 4) {
        uint32_t first, last;
        std::memcpy(&first, from, 4);
        std::memcpy(&last, from + count - 4, 4);
        std::memcpy(to, &first, 4);
        std::memcpy(to + count - 4, &last, 4);
    } else {
        for (size_t i = 0; i < count; ++i)
            to[i] = from[i];
    }
}

// The same for any count (moving a line's bytes down over removed ones).
inline void copy_bytes_down(char* to, const char* from, size_t count) {
    if (count < 16) {
        copy_short_down(to, from, count);
    } else if (count > 256) {
        std::memmove(to, from, count);
    } else {
#if defined(__SSE2__)
        __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + count - 16));
        for (size_t i = 0; i + 16 < count; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + count - 16), last);
#else
        std::memmove(to, from, count);
#endif
    }
}

// Copies `count` bytes to a buffer that does not overlap them, 64 at a
// time: for the tens of kilobytes a write to a file leaves waiting in its
// buffer. The library's copy of that size is a string instruction, which
// an instruction count such as callgrind's counts once for every byte it
// moves; this loop takes about the same time and counts about two
// instructions for every 16 bytes, so that the count says what the copy
// costs.
inline void copy_bytes_apart(char* to, const char* from, size_t count) {
#if defined(__SSE2__)
    size_t i = 0;
    for (; i + 64 <= count; i += 64)
        for (size_t k = 0; k < 64; k += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + k),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + k)));
    for (; i + 16 <= count; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    copy_short_down(to + i, from + i, count - i);
#else
    std::memcpy(to, from, count);
#endif
}
