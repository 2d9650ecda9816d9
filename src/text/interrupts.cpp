#include "text/interrupts.h"

#include <atomic>
#include <csignal>

namespace {

// Lock-free, so a signal handler may set it, and an atomic, so the
// conversion's reading thread may look at it too.
std::atomic<int> recorded{0};
static_assert(std::atomic<int>::is_always_lock_free);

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
