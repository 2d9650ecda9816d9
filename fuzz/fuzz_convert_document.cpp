// Both passes of the conversion over any document (read from a file of the
// fuzz bytes). Every output line ends in CR LF and has at most 80
// characters, no two neighbouring lines are blank, and apart from the line
// ends and the dashed lines every output byte comes from the source
// (underscores and quotation marks standing for rewritten markup). The
// output is also compared with a plain model of the passes built on the
// real line filter, and the scratch file is gone after a completed run. A
// document with a line beyond 900 characters ends the run on the
// over-long-line box instead, and nothing else may end it.
#include "convert/convert.h"
#include "state/endings.h"
#include "support/fuzz_support.h"
#include "text/files.h"

namespace {

bool blank(std::string_view line) {
    return line.empty() || line == " ";
}

void wrap(std::string line, std::vector<std::string>& out) {
    while (line.size() > 80) {
        size_t c = 0; // column of the space, from 1
        for (size_t col = 79; col >= 3; --col) {
            if (line[col - 1] == ' ') {
                c = col;
                break;
            }
        }
        if (c > 0) {
            out.push_back(line.substr(0, c - 1));
            line.erase(0, c);
        }
        if (c < 4 && line.size() > 79) {
            out.push_back(line.substr(0, 79));
            line.erase(0, 79);
        }
    }
    out.push_back(line);
}

// The output the rules give, or false when the run ends on a line of more
// than 900 characters.
bool model(std::string_view source, std::string& result) {
    std::vector<std::string> first;
    bool blank_seen = false;
    for (const std::string& read : fuzz_model_lines(source)) {
        if (read.size() > 900) return false;
        std::string line = read;
        bool rule = false;
        if (filter_line(line, rule) != FilterResult::filtered) return false;
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        std::vector<std::string> pieces;
        wrap(line, pieces);
        for (size_t i = 0; i + 1 < pieces.size(); ++i)
            first.push_back(pieces[i]);
        line = pieces.back();
        if (line != "X" && !(line.empty() && blank_seen)) first.push_back(line);
        blank_seen = line.empty();
        if (rule) first.push_back(std::string(73, '-'));
    }
    int blank_run = 0;
    result.clear();
    for (const std::string& line : first) {
        blank_run = blank(line) ? blank_run + 1 : 0;
        if (blank_run < 2) result += line + "\r\n";
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin();
    InScratchDirectory scratch;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    fuzz_write_file("FUZZ.HTM", input);
    std::remove("FUZZ.ASC");

    std::string expected;
    bool completes = model(input, expected);
    bool ended = false;
    try {
        ClosingEnding ending = convert_document({"FUZZ.HTM", "FUZZ.ASC", {}});
        ended = ending.outcome != outcome_completed;
        FUZZ_CHECK(!ended || ending.outcome == outcome_error_noted, input);
    } catch (const RunError&) {
        fuzz_fail("the conversion raised a run error", input);
    }
    file_close_all();
    FUZZ_CHECK(ended == !completes, input);
    FUZZ_CHECK(fuzz_read_file("FUZZ.HTM") == input, input);
    bool exists = false;
    std::string output = fuzz_read_file("FUZZ.ASC", &exists);
    FUZZ_CHECK(exists, input);
    if (completes) {
        fuzz_read_file("temp.fil", &exists);
        FUZZ_CHECK(!exists, input);
    }

    // The output format, partial output included.
    std::string kept; // the output without line ends and dashed lines
    std::string_view previous = "not blank";
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find("\r\n", at);
        FUZZ_CHECK(end != std::string::npos, input);
        std::string_view line(output.data() + at, end - at);
        FUZZ_CHECK(line.size() <= 80, input);
        for (unsigned char c : bytes_of(line))
            FUZZ_CHECK(c >= 32, input);
        if (completes) FUZZ_CHECK(!(blank(line) && blank(previous)), input);
        if (line != std::string(73, '-')) kept.append(line);
        previous = line;
        at = end + 2;
    }
    FUZZ_CHECK(fuzz_derived_from(kept, input, "_\""), input);
    if (completes) FUZZ_CHECK(output == expected, input);
    return 0;
}
