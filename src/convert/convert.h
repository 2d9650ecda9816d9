// The conversion: two passes over the document, the line filter and the
// rewriting of inline markup. All three work on the shared run state.
#pragma once

void convert_document();
void filter_line();
void rewrite_inline_markup();
