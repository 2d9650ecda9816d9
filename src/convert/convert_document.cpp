#include "console/panels.h"
#include "convert/convert.h"
#include "run/run_state.h"

void convert_document() {
    statement(700);
    if (run.source_name.empty() || run.source_name == ".HTM") show_error_box(box_no_filename);
}
