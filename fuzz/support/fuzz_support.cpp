#include "support/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "run/run_state.h"
#include "support/fake_devices.h"

void fuzz_begin() {
    static std::unique_ptr<VirtualConsole> console;
    if (!console) console = std::make_unique<VirtualConsole>(true);
    reset_run_state();
}

std::string fuzz_printable(std::string_view bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (c >= 32 && c < 127 && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            text += escaped;
        }
    }
    return text;
}

void fuzz_fail(const char* what, std::string_view input) {
    std::fprintf(stderr, "\ninvariant broken: %s\ninput (%zu bytes): %s\n", what, input.size(),
                 fuzz_printable(input.substr(0, 2000)).c_str());
    std::abort();
}

bool fuzz_derived_from(std::string_view out, std::string_view in, std::string_view substitutes) {
    // Matching each output byte to the earliest input byte that can give it is
    // optimal: a later choice never leaves more room for the rest.
    size_t j = 0;
    for (char c : out) {
        bool any = substitutes.find(c) != std::string_view::npos;
        while (j < in.size() && !any && in[j] != c)
            ++j;
        if (j == in.size()) return false;
        ++j;
    }
    return true;
}
