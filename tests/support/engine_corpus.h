// Documents for comparing two ways of converting: the project's fixtures
// and sample, the fuzz seeds of the document conversion, random documents
// of the filter's constructs, and documents of odd bytes and line ends
// (long NUL runs, Ctrl-Z, lone CR and LF, CR NUL LF, lines of 899 to 40,000
// characters).
#pragma once

#include <string>
#include <vector>

struct CorpusDocument {
    std::string name;
    std::string bytes;
};

const std::vector<CorpusDocument>& engine_corpus();
