// filter_line over any line: a line of up to 900 characters is filtered
// without failing and leaves no "<" and no control character; the result is
// never longer than the line and is made of its bytes, with underscores and
// quotation marks standing for rewritten markup; title and revision lines
// become the marker "X"; a rule is flagged exactly when the line held a rule
// tag; the filter keeps nothing from one line to the next. A longer line ends
// the run through the over-long-line box.
#include "convert/convert.h"
#include "state/endings.h"
#include "state/run_state.h"
#include "support/fuzz_support.h"

namespace {

bool contains(std::string_view line, std::string_view pattern) {
    return line.find(pattern) != std::string_view::npos;
}

// Filters `line`; false when the run ended instead.
bool filter(std::string_view line, std::string_view input) {
    run.line_text.assign(line);
    run.rule_pending = false;
    try {
        filter_line();
    } catch (const ProgramEnd& end) {
        FUZZ_CHECK(line.size() > 900, input);
        FUZZ_CHECK(end.status == exit_failed && run.outcome == outcome_error_noted, input);
        return false;
    } catch (const RunError&) {
        fuzz_fail("the filter raised a run error", input);
    }
    FUZZ_CHECK(line.size() <= 900, input);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (!filter(input, input)) return 0;
    Text out = run.line_text;
    bool flagged = run.rule_pending;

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

    // Nothing carries over: after another line, the same line filters the same.
    filter("<em>a &quot;b&quot; <a href=\"c\">d</a> <hr> x < y", input);
    filter(input, input);
    FUZZ_CHECK(run.line_text == out && run.rule_pending == flagged, input);
    return 0;
}
