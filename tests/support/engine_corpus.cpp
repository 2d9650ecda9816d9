/*
 * Builds the documents that conversions are compared on, and the table of block shapes to run them
 * at. The corpus is put together on the first call of engine_corpus, in a fixed order: files from
 * the source tree sorted by path, then 120 random documents, then hand-made edge cases. The random
 * documents draw on one seeded generator in turn, so a change to the draws of one changes those
 * after it. Both tables are function-local statics, and the references handed out stay valid until
 * the program ends.
 */
#include "support/engine_corpus.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

// An empty file and one that cannot be opened both come back as an empty string.
std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// What random documents add to the markup: rules, markers and line ends.
const char* const more_fragments[] = {"\">", "<hr>", "<HR>", "<title>",  "Script Last Revised",
                                      "\r",  "\n",   "\r\n", "\r\n\r\n", "\r\r",
                                      "\n\r"};

std::string random_document(std::mt19937& random) {
    std::string bytes;
    int pieces = static_cast<int>(random() % 400);
    for (int p = 0; p < pieces; ++p) {
        // Out of 100, 3 give a run of 899 to 1098 letters, 2 up to 2999 NULs, 15 a CR LF, 3 a CR
        // NUL LF and 3 a single NUL. The CR NUL LF is built with its length, since the string
        // would otherwise end at the NUL. A pick of 26 gives a Ctrl-Z one time in eight, about one
        // piece in 800, and markup otherwise.
        auto pick = random() % 100;
        if (pick < 3)
            bytes.append(899 + random() % 200, 'w');
        else if (pick < 5)
            bytes.append(random() % 3000, '\0');
        else if (pick < 20)
            bytes += "\r\n";
        else if (pick < 23)
            bytes += std::string("\r\0\n", 3);
        else if (pick < 26)
            bytes += '\0';
        else if (pick == 26 && random() % 8 == 0)
            bytes += '\x1a';
        else
            bytes += random() % 3 == 0 ? more_fragments[random() % std::size(more_fragments)]
                                       : markup_fragments[random() % std::size(markup_fragments)];
    }
    return bytes;
}

std::vector<CorpusDocument> build_corpus() {
    std::vector<CorpusDocument> corpus;
    const std::filesystem::path source = VELDO_SOURCE;
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"tests/fixtures", "examples", "fuzz/corpus/convert_document"})
        for (const auto& entry : std::filesystem::directory_iterator(source / folder))
            if (entry.is_regular_file()) files.push_back(entry.path());
    // The order of a directory listing is unspecified; sorting keeps the corpus in the same order
    // on every run.
    std::sort(files.begin(), files.end());
    for (const auto& path : files)
        corpus.push_back({path.lexically_relative(source).string(), file_bytes(path)});

    // The standard fixes what mt19937 yields for a seed, and random_document takes plain
    // remainders instead of library distributions, so the documents do not depend on the standard
    // library.
    std::mt19937 random(1212);
    for (int i = 0; i < 120; ++i)
        corpus.push_back({"random " + std::to_string(i), random_document(random)});

    const std::string nul(1, '\0');
    auto add = [&](std::string name, std::string bytes) {
        corpus.push_back({std::move(name), std::move(bytes)});
    };
    add("empty", "");
    add("only a Ctrl-Z", "\x1a");
    add("text after a Ctrl-Z", "a\r\nb\x1a\r\nc\r\n");
    add("Ctrl-Z after a CR", "a\r\x1a\nb");
    add("lone CR and LF", "a\rb\nc\r\rd\n\ne\n\rf");
    add("CR NUL LF", "a\r" + nul + "\nb\r" + nul + nul + "\n\r" + nul);
    add("ends in CR", "a\r\nb\r");
    add("ends without a line end", "a\r\nb");
    add("only NULs", std::string(100000, '\0'));
    add("NULs then a line end", std::string(70000, '\0') + "\r\nnext\r\n");
    add("long NUL run inside a line", "head" + std::string(300000, '\0') + "tail\r\nnext\n");
    add("NULs then Ctrl-Z", std::string(50000, '\0') + "\x1a");
    // Lengths on both sides of 900 and of 32768. The blanks stand at 50, 147, 244 and so on, so no
    // word in these lines is longer than 96 characters.
    for (size_t length : {899u, 900u, 901u, 32767u, 32768u, 40000u}) {
        std::string line(length, 'y');
        for (size_t i = 50; i < length; i += 97)
            line[i] = ' ';
        add("line of " + std::to_string(length), "first\r\n" + line + "\r\nlast\r\n");
        add("last line of " + std::to_string(length), "first\n" + line);
    }
    // 20000 + 12767 letters make 32767 characters in 72767 bytes before the line end; the next
    // document has one letter more.
    add("32767 characters with NULs between",
        std::string(20000, 'a') + std::string(40000, '\0') + std::string(12767, 'b') + "\r\n");
    add("32768 characters with NULs between",
        std::string(20000, 'a') + std::string(40000, '\0') + std::string(12768, 'b') + "\r\n");
    // The CR is byte 32768, so the LF that belongs to it opens the next 32 KiB.
    add("32767 characters and a CR at a block edge", std::string(32767, 'c') + "\r" + "\nz");
    std::string many;
    for (int i = 0; i < 3000; ++i)
        many += i % 7 == 0 ? "\r\n" : i % 11 == 0 ? "<hr>\n" : "line " + std::to_string(i) + "\r";
    add("many short lines", many);
    // Rules make far more text than they take: a block's text outgrows the
    // block.
    std::string rules;
    for (int i = 0; i < 20000; ++i)
        rules += i % 3 == 0 ? "<HR>\n" : "<hr>\r\n";
    add("rule after rule", rules);
    add("rule after rule, then a line too long to read", rules + std::string(40000, 'y') + "\n");
    return corpus;
}

} // namespace

// The count must match the list: a missing entry would leave a null pointer at the end, which
// random_document could then append.
const char* const markup_fragments[31] = {"alpha",
                                          "beta",
                                          "gamma",
                                          " ",
                                          "   ",
                                          "<p>",
                                          "<P>",
                                          "<em>",
                                          "</em>",
                                          "<EM>",
                                          "</EM>",
                                          "&quot;",
                                          "&QUOT;",
                                          "&quot",
                                          "&amp;",
                                          "<a href=\"x.htm\">",
                                          "<A HREF=\"y\">",
                                          "</a>",
                                          "<b>",
                                          "</b>",
                                          "<BODY>",
                                          "<body>",
                                          ">",
                                          "<",
                                          "=",
                                          "\"",
                                          "\t",
                                          "\x1b",
                                          "\xe9",
                                          "X",
                                          "_"};

const std::vector<CorpusDocument>& engine_corpus() {
    static const std::vector<CorpusDocument> corpus = build_corpus();
    return corpus;
}

// A row gives name, block size, workers and take batch, the last being 1 when left out.
// block_shape_name turns the names into test names, so they hold only letters, digits and
// underscores and differ from each other.
const std::vector<BlockShape>& block_shapes() {
    static const std::vector<BlockShape> shapes = {
        {"byte_blocks_one_worker", 1, 1},
        {"byte_blocks_three_workers_taken_by_fours", 1, 3, 4},
        {"blocks_of_97_two_workers", 97, 2},
        {"blocks_of_97_four_workers_taken_by_threes", 97, 4, 3},
        {"blocks_of_4k_one_worker_taken_by_twos", 4096, 1, 2},
        {"blocks_of_4k_three_workers", 4096, 3},
        {"large_blocks_two_workers_taken_by_fours", 256 * 1024, 2, 4}};
    return shapes;
}
