// text_to_number reads any text: it gives a finite number or raises error 6
// (too large for a double) or 13 (a type mark that does not fit), never
// anything else. A plain decimal number, without blanks or type mark, reads
// as the C library reads it.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

#include "support/fuzz_support.h"
#include "text/text.h"

namespace {

// [+-] digits [. digits] [(E|e) [+-] digits], at least one mantissa digit.
bool plain_decimal(std::string_view t) {
    size_t i = 0, digits = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9')
        ++i, ++digits;
    if (i < t.size() && t[i] == '.') ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9')
        ++i, ++digits;
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == t.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    statement(500);
    double value = 0;
    bool raised = false;
    try {
        value = text_to_number(input);
    } catch (const RunError& error) {
        FUZZ_CHECK(error.code == 6 || error.code == 13, input);
        FUZZ_CHECK(error.statement == 500, input);
        raised = true;
    }
    if (!raised) FUZZ_CHECK(std::isfinite(value), input);

    if (input.size() <= 255 && plain_decimal(input)) {
        std::string copy(input);
        errno = 0;
        double expected = std::strtod(copy.c_str(), nullptr);
        if (std::isinf(expected)) {
            FUZZ_CHECK(raised, input);
        } else if (std::fabs(expected) >= DBL_MIN || expected == 0) {
            // Underflow into the subnormals may round either way; above it
            // both readings must agree exactly.
            FUZZ_CHECK(!raised && value == expected, input);
        }
    }
    return 0;
}
