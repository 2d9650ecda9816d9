// Micro-benchmarks of the conversion: the line filter on typical and on
// worst-case lines, and both passes over small documents whose lines need
// wrapping (the wrap runs inside the first pass).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "convert/convert.h"
#include "convert/quick_filter.h"
#include "run/run.h"
#include "state/endings.h"
#include "text/errors.h"
#include "tools/pages.h"

namespace {

// Collects generated lines in memory.
struct LineSink {
    // Text of each line without its end; the end is counted in bytes only.
    std::vector<std::string> lines;
    // With byte_goal left at 0 the sink is done from the start and drops every line, so set the
    // goal before making pages.
    size_t bytes = 0, byte_goal = 0;
    bool done() const { return bytes >= byte_goal; }
    // Takes lines until the goal is reached and silently drops the rest. The line that crosses the
    // goal is kept whole, so bytes may end a little above it. The 2 stands for the CR LF a file
    // would hold.
    void line(std::string_view text) {
        if (done()) return;
        lines.emplace_back(text);
        bytes += text.size() + 2;
    }
};

// About 1 MiB (1 << 20 bytes, line ends included) of generated lines, made on the first call and
// shared by the benchmarks after that. Callers that need another count work on a copy.
const std::vector<std::string>& typical_lines() {
    static const std::vector<std::string> lines = [] {
        LineSink sink;
        sink.byte_goal = 1 << 20;
        pages::PageMaker<LineSink> maker(sink);
        // A page under way when the goal is reached still runs to its footer, but the sink drops
        // those lines.
        for (unsigned n = 1; !sink.done(); ++n)
            maker.page(n);
        return sink.lines;
    }();
    return lines;
}

// Repeats whole pieces only, so the result may fall short of length: a piece of 7 characters gives
// 128 copies, 896 characters, for a length of 900. The piece must not be empty, or the loop would
// not end.
std::string repeated(std::string_view piece, size_t length) {
    std::string line;
    while (line.size() + piece.size() <= length)
        line.append(piece);
    return line;
}

// Lines of up to 900 characters that make each step of the filter do the
// most it can.
struct WorstLine {
    // Shown as the benchmark's label, so a result can be told from its neighbours without counting
    // indexes.
    const char* name;
    std::string text;
};
// filter_worst picks an entry by its position. Its range 0 to 11 covers these twelve entries and
// must grow with the list.
const std::vector<WorstLine>& worst_lines() {
    static const std::vector<WorstLine> lines = {
        {"plain text", repeated("abcdefgh ", 900)},
        {"unclosed tags", std::string(900, '<')},
        {"closing marks", std::string(900, '>')},
        {"tags", repeated("<b>", 900)},
        {"emphasis", repeated("<em>x</em>", 900)},
        {"quote entities", repeated("x&quot;", 900)},
        {"paragraphs", repeated("<p>", 900)},
        {"rules", repeated(" <hr>", 900)},
        {"links", repeated("href=\"", 900)},
        {"near misses", repeated("<e<h&quo<P titl cript href title", 900)},
        {"control characters", std::string(900, '\t')},
        {"spaces", std::string(900, ' ')},
    };
    return lines;
}

void filter_typical(benchmark::State& state) {
    const auto& lines = typical_lines();
    size_t bytes = 0;
    Text text;
    bool rule_pending = false;
    for (auto _ : state) {
        for (const std::string& line : lines) {
            // A fresh copy for each run, since filter_line works on the text it is handed. The
            // copy is part of the measured time.
            text.assign(line);
            benchmark::DoNotOptimize(filter_line(text, rule_pending));
            // Clears the flag so that a line's work does not depend on what the line before it
            // left behind.
            rule_pending = false;
            benchmark::DoNotOptimize(text.data());
        }
        benchmark::ClobberMemory();
    }
    // Summed after the timed loop, so the counting costs nothing in the result. Line ends are not
    // included here.
    for (const std::string& line : lines)
        bytes += line.size();
    state.SetBytesProcessed(static_cast<int64_t>(bytes * static_cast<size_t>(state.iterations())));
    state.SetItemsProcessed(
        static_cast<int64_t>(lines.size() * static_cast<size_t>(state.iterations())));
}
BENCHMARK(filter_typical);

// The quick filter's forms on the same lines, set one after another in a
// block as a document has them: 0 the baseline, 1 AVX2, 2 AVX-512 (skipped
// where the machine lacks it).
void quick_filter_typical(benchmark::State& state) {
    using Form = int (*)(const char*, const char*, char*, size_t&);
    // Stays null when the form asked for is not compiled in or the machine cannot run it; the
    // check below then skips the run instead of calling through null.
    Form form = nullptr;
    if (state.range(0) == 0) form = &quick_filter_line_baseline;
#if defined(VELDO_AVX2_FORMS)
    if (state.range(0) == 1 && avx2_forms_usable()) form = &quick_filter_line_avx2;
#endif
#if defined(VELDO_AVX512_FORMS)
    if (state.range(0) == 2 && avx512_forms_usable()) form = &quick_filter_line_avx512;
#endif
    if (!form) {
        state.SkipWithError("this machine does not run that form");
        return;
    }
    // One continuous text with CR LF line ends. The 64 spaces at the end leave readable bytes
    // behind the last line, and the loop below stops once only they remain.
    static const std::string block = [] {
        std::string all;
        for (const std::string& line : typical_lines())
            all.append(line).append("\r\n");
        return all.append(64, ' ');
    }();
    const char* end = block.data() + block.size();
    std::vector<char> out(quick_filter_out_size);
    for (auto _ : state) {
        // The lines the quick filter leaves to the line rules are passed
        // over at their line end.
        for (const char* at = block.data(); end - at > 64;) {
            // Set by the form to how far the line reaches. When the form declines the line, it is
            // replaced by the distance to the next line feed, so the walk goes on either way.
            size_t length = 0;
            int got = form(at, end, out.data(), length);
            if (got == quick_filter_no_line)
                length = std::string_view(at, static_cast<size_t>(end - at)).find('\n');
            if (length == std::string_view::npos) break;
            benchmark::DoNotOptimize(got);
            at += length;
            // Passes the line end and any empty lines after it in one go, so empty lines inside
            // the block never reach the form. Without this step the next call would start on the
            // line end.
            while (at < end && (*at == '\r' || *at == '\n'))
                ++at;
        }
        benchmark::ClobberMemory();
    }
    // Counts the whole block, with its line ends and the 64 spaces of padding.
    state.SetBytesProcessed(
        static_cast<int64_t>(block.size() * static_cast<size_t>(state.iterations())));
}
BENCHMARK(quick_filter_typical)->DenseRange(0, 2);

void filter_worst(benchmark::State& state) {
    // The reference stays valid for the whole run because the list is static and never changes.
    const WorstLine& line = worst_lines()[static_cast<size_t>(state.range(0))];
    state.SetLabel(line.name);
    Text text;
    bool rule_pending = false;
    for (auto _ : state) {
        text.assign(line.text);
        benchmark::DoNotOptimize(filter_line(text, rule_pending));
        rule_pending = false;
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(
        static_cast<int64_t>(line.text.size() * static_cast<size_t>(state.iterations())));
}
BENCHMARK(filter_worst)->DenseRange(0, 11);

// Both passes over a document in a scratch directory, on a console that
// shows nothing.
class NoDisplay : public Display {
  public:
    // Drawing costs nothing, so the times are those of the conversion.
    void show(const Screen&) override {}
};
class StillClock : public Clock {
  public:
    // Time stands still and sleeping returns at once, so no wait on this clock adds to the
    // measured time.
    double now() override { return 0; }
    void sleep_until(double) override {}
};
class NoKeys : public Keyboard {
  public:
    // Reports at once that no key came, so nothing blocks on input.
    bool wait(double) override { return false; }
    int read() override { return -1; }
};

// Owns a scratch directory with one document and the silent devices. devices_ points at this
// object's own members, so the object must stay where it is and must not be copied.
class ScratchDocument {
  public:
    explicit ScratchDocument(const std::vector<std::string>& lines) {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X's.
        char pattern[] = "/tmp/veldo-bench-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        dir_ = pattern;
        std::string text;
        for (const std::string& line : lines) {
            text += line;
            text += "\r\n";
        }
        // Size of the file as written, CR LF included.
        bytes_ = text.size();
        std::FILE* f = std::fopen((dir_ / "DOC.HTM").c_str(), "wb");
        if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
        std::fclose(f);
        devices_.display = &display_;
        devices_.clock = &clock_;
        devices_.keyboard = &keys_;
        devices_.plain = true;
    }
    ~ScratchDocument() {
        // Taking the error code keeps remove_all from throwing for a file system error, which
        // would end the program from inside a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    size_t bytes() const { return bytes_; }

    // Converts the document once; false (with the error) when it fails.
    bool convert(benchmark::State& state) {
        // The file names below are relative, so the process works in the scratch directory for the
        // call. The old directory comes back after success and after both handled exceptions.
        auto previous = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        console_use(devices_);
        bool ok = true;
        try {
            convert_document({"DOC.HTM", "DOC.ASC", {}});
        } catch (const RunError& error) {
            state.SkipWithError(
                ("conversion failed with error " + std::to_string(error.code)).c_str());
            ok = false;
        } catch (const ProgramEnd&) {
            state.SkipWithError("conversion ended the program");
            ok = false;
        }
        std::filesystem::current_path(previous);
        return ok;
    }

  private:
    std::filesystem::path dir_;
    size_t bytes_ = 0;
    NoDisplay display_;
    StillClock clock_;
    NoKeys keys_;
    Devices devices_;
};

// Documents of 4,000 lines of one kind each.
std::vector<std::string> document_lines(int kind) {
    switch (kind) {
    case 0: {
        std::vector<std::string> lines = typical_lines();
        // Gives exactly 4,000 lines: extra ones are dropped, and empty ones would be added if
        // there were fewer.
        lines.resize(4000);
        return lines;
    }
    // The made-up kinds all have lines of 900 characters: 900 letters, 450 times "w ", 3 + 897,
    // and 899 spaces with one letter.
    case 1: return std::vector<std::string>(4000, std::string(900, 'w'));
    case 2: return std::vector<std::string>(4000, repeated("w ", 900));
    case 3: return std::vector<std::string>(4000, "ab " + std::string(897, 'w'));
    default: return std::vector<std::string>(4000, std::string(899, ' ') + "x");
    }
}
// Indexed by the same number as the cases of document_lines, so both lists and the range of the
// benchmark must change together.
const char* document_names[] = {"typical lines", "no spaces: forced cuts",
                                "a space every other column", "one space at column 3",
                                "only spaces (trimmed)"};

void convert_small_document(benchmark::State& state) {
    // Built before the loop and removed after it, so writing and deleting the document is not
    // timed.
    ScratchDocument document(document_lines(static_cast<int>(state.range(0))));
    state.SetLabel(document_names[state.range(0)]);
    for (auto _ : state)
        if (!document.convert(state)) break;
    // Input bytes only; the size of the result does not count.
    state.SetBytesProcessed(
        static_cast<int64_t>(document.bytes() * static_cast<size_t>(state.iterations())));
}
BENCHMARK(convert_small_document)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

} // namespace
