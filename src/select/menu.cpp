#include "run/run_state.h"
#include "select/select.h"

void choose_from_menu() {
    // The listing of the directory is not offered yet: an empty command line
    // goes on as a missing name, which the conversion refuses.
    statement(600);
}
