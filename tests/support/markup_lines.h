// Lines made of pieces of the markup patterns that the line filter looks
// for, whole and split, so that removals often join halves into new
// patterns: the lines the filters are held to their model with.
#pragma once

#include <cstdint>
#include <string>

class LineMaker {
  public:
    // `rare_markup`: the lines may hold whole rules, titles and revision
    // notes, which most lines of a document do not.
    explicit LineMaker(uint64_t seed = 0x1234abcd5678ef90ull, bool rare_markup = true)
        : state_(seed), rare_markup_(rare_markup) {}
    // The next line, at most 900 bytes.
    std::string line();

  private:
    uint64_t state_;
    bool rare_markup_;
    unsigned below(unsigned n);
};
