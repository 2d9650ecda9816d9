// Line reading and writing against a plain read() of the same bytes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "text/files.h"

namespace {

const char* const sample = "/tmp/veldo-bench-lines.htm";
constexpr size_t sample_lines = 400000;

// 400,000 lines of 10 to 119 characters, CR LF ended (about 26 MB).
void make_sample() {
    // The benchmark library may call a function several times; the file is written once per
    // process and then shared by all three benchmarks.
    static bool made = false;
    if (made) return;
    std::string bytes;
    for (size_t i = 0; i < sample_lines; ++i) {
        // The product is taken before the remainder: for i = 16, 112 % 110 = 2 gives 12
        // characters, each of them 'q'.
        bytes.append(10 + i * 7 % 110, static_cast<char>('a' + i % 26));
        bytes += "\r\n";
    }
    int fd = open(sample, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A short write counts as a failure too, since a cut sample would falsify every figure.
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        abort();
    close(fd);
    made = true;
}

void BM_PlainRead(benchmark::State& state) {
    make_sample();
    static char buffer[65536];
    size_t total = 0;
    for (auto _ : state) {
        // Opening and closing are timed, as in the line benchmarks.
        int fd = open(sample, O_RDONLY);
        ssize_t got;
        while ((got = read(fd, buffer, sizeof buffer)) > 0)
            total += static_cast<size_t>(got);
        close(fd);
    }
    // total already adds up all iterations, so it is not multiplied by their number.
    state.SetBytesProcessed(static_cast<int64_t>(total));
}
BENCHMARK(BM_PlainRead);

void BM_ReadLines(benchmark::State& state) {
    make_sample();
    size_t total = 0;
    // One Text serves every line and iteration.
    Text line;
    for (auto _ : state) {
        FileHandle in = file_open_read(sample);
        while (!file_at_end(in)) {
            file_read_line(in, line);
            // The 2 stands for the CR LF of each sample line.
            total += line.size() + 2;
        }
        file_close(in);
    }
    state.SetBytesProcessed(static_cast<int64_t>(total));
}
BENCHMARK(BM_ReadLines);

void BM_CopyLines(benchmark::State& state) {
    make_sample();
    size_t total = 0;
    Text line;
    for (auto _ : state) {
        FileHandle in = file_open_read(sample);
        // Each iteration writes the same path again; the copy is removed once, after the timed
        // loop.
        FileHandle out = file_open_write("/tmp/veldo-bench-copy.asc");
        while (!file_at_end(in)) {
            file_read_line(in, line);
            file_write_line(out, line);
            // Each line counts once, although it is both read and written.
            total += line.size() + 2;
        }
        file_close(in);
        file_close(out);
    }
    unlink("/tmp/veldo-bench-copy.asc");
    state.SetBytesProcessed(static_cast<int64_t>(total));
}
BENCHMARK(BM_CopyLines);

} // namespace
