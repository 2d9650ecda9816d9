/*
 * Gives the fuzz targets their common ground: a console, a scratch directory, whole-file reads and
 * writes, and reference answers to compare results with. A broken invariant or a failed setup step
 * ends in abort, so no target carries on from a half-made state. The scratch path and the starting
 * directory are process-wide and set once, by the first InScratchDirectory.
 */
#include "support/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "support/fake_devices.h"

void fuzz_begin() {
    static std::unique_ptr<VirtualConsole> console;
    if (!console) console = std::make_unique<VirtualConsole>(true);
}

// The backslash is escaped too, so a literal "\x41" in the input cannot be mistaken for an escaped
// byte.
std::string fuzz_printable(std::string_view bytes) {
    std::string text;
    for (unsigned char c : bytes_of(bytes)) {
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
        // A substitute takes the very next input byte, whatever it is. For "_a" from "<em>a", the
        // underscore uses "<", then "a" skips "em>" and matches.
        bool any = substitutes.find(c) != std::string_view::npos;
        while (j < in.size() && !any && in[j] != c)
            ++j;
        if (j == in.size()) return false;
        ++j;
    }
    return true;
}

namespace {

std::string scratch_directory;
std::string start_directory;

void remove_scratch_directory() {
    if (scratch_directory.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(scratch_directory, ignored);
}

} // namespace

InScratchDirectory::InScratchDirectory() {
    if (scratch_directory.empty()) {
        start_directory = std::filesystem::current_path().string();
        std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string name = base + "/veldo-fuzz-XXXXXX";
        if (!mkdtemp(name.data())) {
            std::perror("fuzz scratch directory");
            std::abort();
        }
        scratch_directory = name;
        // Registered once, with an absolute path, so removal works from whichever directory is
        // current at exit. Files therefore outlast each input, and a target must delete leftovers
        // that matter to it.
        std::atexit(remove_scratch_directory);
    }
    if (chdir(scratch_directory.c_str()) != 0) {
        std::perror("fuzz scratch directory");
        std::abort();
    }
}

InScratchDirectory::~InScratchDirectory() {
    if (chdir(start_directory.c_str()) != 0) std::abort();
}

void fuzz_write_file(const char* name, std::string_view bytes) {
    FILE* f = std::fopen(name, "wb");
    // fclose counts as part of the write, since buffered bytes may fail only when flushed.
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f)) {
        std::perror(name);
        std::abort();
    }
}

std::string fuzz_read_file(const char* name, bool* exists) {
    std::string content;
    FILE* f = std::fopen(name, "rb");
    // An absent file and an empty one both return an empty string; only this flag tells them
    // apart.
    if (exists) *exists = f != nullptr;
    if (!f) return content;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        content.append(buffer, n);
    std::fclose(f);
    return content;
}

std::vector<std::string> fuzz_model_lines(std::string_view bytes) {
    size_t end = bytes.find('\x1a');
    if (end != std::string_view::npos) bytes = bytes.substr(0, end);
    std::vector<std::string> lines;
    size_t i = 0;
    // Testing for remaining bytes before starting a line means a final line end adds no empty
    // line: "a\r\n\nb\n" gives "a", "" and "b".
    while (i < bytes.size()) {
        std::string line;
        while (i < bytes.size()) {
            char c = bytes[i++];
            if (c == '\0') continue;
            if (c == '\n') break;
            if (c == '\r') {
                if (i < bytes.size() && bytes[i] == '\n') ++i;
                break;
            }
            line += c;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}
