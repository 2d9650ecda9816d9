#include "convert/convert.h"
#include "run/run_state.h"

void filter_line() { statement(500); }
