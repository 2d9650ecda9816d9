// The error-condition box and the selection footer.
#pragma once

#include "text/errors.h"

// Error kinds.
constexpr Integer box_multiple_arguments = 2;
constexpr Integer box_no_filename = 4;
constexpr Integer box_line_too_long = 6;

// Draws the error-condition box of a kind, sounds the chime and lets the
// user read it; the outcome the run then ends with through the closing
// screen: -1, or -3 for an over-long line (the caller returns that ending).
[[nodiscard]] Integer show_error_box(Integer kind);
void show_menu_footer(Integer mode);
