// The conversion: two passes over the document, the line filter and the
// rewriting of inline markup. The conversion works on the shared run state;
// the filter and the rewriting work on the line they are given.
#pragma once

#include "text/text.h"

void convert_document();

// What the filter made of a line.
enum class FilterResult {
    filtered,      // the line is filtered in place
    line_too_long, // the line is over the length a document may have, and untouched
};

// Filters one source line in place; sets `rule_pending` when a dashed line
// is to follow it (it never clears it).
[[nodiscard]] FilterResult filter_line(Text& line, bool& rule_pending);
// One step of the rewriting of inline markup, in place.
void rewrite_inline_markup(Text& line);
