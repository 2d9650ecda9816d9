// The conversion as a filter: a document read from one descriptor, the text
// written to another, with no screen, no file made and no lock taken. The
// same two passes as a conversion of a file, run at once: the first pass
// writes into a pipe that the second pass reads, so the text streams out as
// the document comes in, with the blank-line rule of the second pass.
#pragma once

#include "convert/convert.h"
#include "text/files.h"

struct StreamEnd {
    enum class Kind {
        converted,
        line_too_long,   // a line longer than longest_document_line characters
        line_over_limit, // a line longer than text_max bytes
        input_failed,    // reading the document failed (`code`)
        output_failed,   // writing the text failed (`code`)
    };
    Kind kind = Kind::converted;
    // The line that ended the conversion early, counted from 1.
    unsigned long long line = 0;
    int code = 0;
};

// Converts what `input` holds into `output` until the input ends. What was
// converted before an early end has been written, the blank-line rule
// applied.
StreamEnd convert_stream(FileHandle input, FileHandle output, const ConvertShape& how = {});
