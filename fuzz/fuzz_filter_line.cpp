// filter_line over any line: a line of up to 900 characters is filtered
// without failing and leaves no "<" and no control character; the result is
// never longer than the line and is made of its bytes, with underscores and
// quotation marks standing for rewritten markup; title and revision lines
// become the marker "X"; a rule is flagged exactly when the line held a rule
// tag; the filter keeps nothing from one line to the next. A longer line is
// reported, untouched. The quick filter, given the same line followed by a
// line end in a block, finds the line and filters it the same, or leaves it
// to filter_line. The filter runs on its own: no console, no run state.
#include <vector>

#include "convert/convert.h"
#include "convert/quick_filter.h"
#include "support/fuzz_support.h"

namespace {

bool contains(std::string_view line, std::string_view pattern) {
    return line.find(pattern) != std::string_view::npos;
}

// Filters `line` into `text` and `rule`; false when it was too long.
bool filter(std::string_view line, std::string_view input, Text& text, bool& rule) {
    text.assign(line);
    rule = false;
    FilterResult result = FilterResult::filtered;
    try {
        result = filter_line(text, rule);
    } catch (...) {
        fuzz_fail("the filter raised", input);
    }
    if (result == FilterResult::line_too_long) {
        FUZZ_CHECK(line.size() > 900, input);
        FUZZ_CHECK(text == line && !rule, input);
        return false;
    }
    FUZZ_CHECK(line.size() <= 900, input);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    static Text out, again;
    bool flagged = false, flagged_again = false;
    if (!filter(input, input, out, flagged)) return 0;

    for (unsigned char c : bytes_of(out)) {
        FUZZ_CHECK(c != '<', input);
        FUZZ_CHECK(c >= 32, input);
    }
    FUZZ_CHECK(out.size() <= input.size(), input);

    bool marker = contains(input, "title>") || contains(input, "TITLE>") ||
                  contains(input, "cript Last Revised");
    if (marker)
        FUZZ_CHECK(out == "X", input);
    else
        FUZZ_CHECK(fuzz_derived_from(out, input, "_\""), input);
    FUZZ_CHECK(flagged == (!marker && (contains(input, "<hr>") || contains(input, "<HR>"))), input);

    // The quick filter, in each form the machine runs, on the line in a
    // block, where it stands ahead of a line end and bytes of markup it must
    // not read as part of it.
    if (input.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos) {
        std::string block = std::string(input) + "\r\n<p>\"><EM>&quot;" + std::string(64, '<');
        static std::vector<char> quick(quick_filter_out_size);
        auto check = [&](int (*form)(const char*, const char*, char*, size_t&)) {
            size_t length = 0;
            int got = form(block.data(), block.data() + block.size(), quick.data(), length);
            if (got != quick_filter_no_line) FUZZ_CHECK(length == input.size(), input);
            if (got >= 0) {
                FUZZ_CHECK(!flagged, input);
                FUZZ_CHECK(std::string_view(quick.data(), static_cast<size_t>(got)) == out, input);
            }
        };
        check(&quick_filter_line_baseline);
#if defined(VELDO_AVX2_FORMS)
        if (avx2_forms_usable()) check(&quick_filter_line_avx2);
#endif
#if defined(VELDO_AVX512_FORMS)
        if (avx512_forms_usable()) check(&quick_filter_line_avx512);
#endif
    }

    // Nothing carries over: after another line, the same line filters the same.
    filter("<em>a &quot;b&quot; <a href=\"c\">d</a> <hr> x < y", input, again, flagged_again);
    filter(input, input, again, flagged_again);
    FUZZ_CHECK(again == out && flagged_again == flagged, input);
    return 0;
}
