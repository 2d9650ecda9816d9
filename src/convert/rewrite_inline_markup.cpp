#include "convert/convert.h"
#include "run/run_state.h"

void rewrite_inline_markup() { statement(150); }
