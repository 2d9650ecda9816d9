// The error-condition box and the selection footer.
#pragma once

#include "text/errors.h"

// Error kinds.
constexpr Integer box_multiple_arguments = 2;
constexpr Integer box_no_filename = 4;
constexpr Integer box_line_too_long = 6;

[[noreturn]] void show_error_box(Integer kind);
void show_menu_footer(Integer mode);
