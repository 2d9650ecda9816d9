// The document a run converts, handed from the argument (or the menu) to the
// conversion.
#pragma once

#include <string>

#include "text/text.h"

struct DocumentNames {
    // The document, as the argument or the menu named it (the name the
    // progress bar shows).
    Text source_name;
    // The name of the result, formed from the document's name.
    Text output_name;
    // The document's file as the menu's listing fixed it, opened as it
    // stands; empty when the document is found by its name.
    std::string source_file;
};
