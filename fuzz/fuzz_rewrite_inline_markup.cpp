// rewrite_inline_markup over any line: it never fails and never lengthens the
// line; the result is made of the line's bytes, with underscores and
// quotation marks standing for rewritten markup; a line without any of the
// constructs it rewrites stays as it is. The rewriting runs on its own: no
// console, no run state.
#include "convert/convert.h"
#include "support/fuzz_support.h"

namespace {

bool contains(std::string_view line, std::string_view pattern) {
    return line.find(pattern) != std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.size() > text_max) return 0;
    static Text out;
    out.assign(input);
    try {
        rewrite_inline_markup(out);
    } catch (...) {
        FUZZ_CHECK(!"the rewriting raised", input);
    }
    FUZZ_CHECK(out.size() <= input.size(), input);
    FUZZ_CHECK(fuzz_derived_from(out, input, "_\""), input);
    bool construct = contains(input, "<p>") || contains(input, "<P>") || contains(input, "<em>") ||
                     contains(input, "<EM>") || contains(input, "&quot") ||
                     contains(input, "href=");
    if (!construct) FUZZ_CHECK(out == input, input);
    return 0;
}
