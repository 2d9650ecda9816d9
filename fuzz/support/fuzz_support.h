// What every fuzz target shares: a virtual console on which the routines
// under test can draw (installed once), a fresh run state for each input, and
// a failed check that libFuzzer reports as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Call at the start of each input.
void fuzz_begin();

// Reports a broken invariant with the input that broke it, then aborts.
[[noreturn]] void fuzz_fail(const char* what, std::string_view input);

#define FUZZ_CHECK(condition, input)                                                               \
    do {                                                                                           \
        if (!(condition)) fuzz_fail(#condition, input);                                            \
    } while (0)

// The bytes of a text as the unsigned values they hold.
inline std::basic_string_view<unsigned char> bytes_of(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// A byte string shown with its control and high bytes escaped.
std::string fuzz_printable(std::string_view bytes);

// True when `out` can be made from `in` by deleting bytes and by replacing
// single bytes with one of `substitutes` (a run of bytes replaced by one
// substitute counts as one byte replaced and the rest deleted). This is what
// the conversion does: it drops markup and puts an underscore or a
// quotation mark where a tag or an entity stood.
bool fuzz_derived_from(std::string_view out, std::string_view in, std::string_view substitutes);

// While it lives, the current directory is a scratch directory of the
// fuzzer's own (on /dev/shm when there is one, removed when the fuzzer
// ends); then the directory the fuzzer was started in again, where it keeps
// its corpus.
class InScratchDirectory {
  public:
    InScratchDirectory();
    ~InScratchDirectory();
    InScratchDirectory(const InScratchDirectory&) = delete;
    InScratchDirectory& operator=(const InScratchDirectory&) = delete;
};
void fuzz_write_file(const char* name, std::string_view bytes);
// The whole content of a file; `exists` says whether there was one.
std::string fuzz_read_file(const char* name, bool* exists = nullptr);

// The lines of a line file as the rules read them, for comparison: the data
// ends at the first Ctrl-Z; a CR, a CR LF pair and a LF on its own each end
// a line; NUL bytes are dropped; a last line without a line end counts.
std::vector<std::string> fuzz_model_lines(std::string_view bytes);
