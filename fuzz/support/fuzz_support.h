// What every fuzz target shares: a virtual console on which the routines
// under test can draw (installed once), a fresh run state for each input, and
// a failed check that libFuzzer reports as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Call at the start of each input.
void fuzz_begin();

// Reports a broken invariant with the input that broke it, then aborts.
[[noreturn]] void fuzz_fail(const char* what, std::string_view input);

#define FUZZ_CHECK(condition, input)                                                               \
    do {                                                                                           \
        if (!(condition)) fuzz_fail(#condition, input);                                            \
    } while (0)

// A byte string shown with its control and high bytes escaped.
std::string fuzz_printable(std::string_view bytes);

// True when `out` can be made from `in` by deleting bytes and by replacing
// single bytes with one of `substitutes` (a run of bytes replaced by one
// substitute counts as one byte replaced and the rest deleted). This is what
// the conversion does: it drops markup and puts an underscore or a
// quotation mark where a tag or an entity stood.
bool fuzz_derived_from(std::string_view out, std::string_view in, std::string_view substitutes);
