#include "text/interrupts.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t recorded = 0;

} // namespace

void note_interrupt(int signal_number) {
    if (signal_number != SIGINT || recorded == 0) recorded = signal_number;
}

int recorded_interrupt() {
    return recorded;
}

void clear_interrupt() {
    recorded = 0;
}

void check_interrupt() {
    if (recorded) throw Interrupted{};
}
