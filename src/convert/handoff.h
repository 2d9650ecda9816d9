// The hand-off between the threads of the block pipeline. A thread waits for
// a condition on the pipeline's atomics: first by looking again for a short
// while, since a block takes tens of microseconds and the change mostly
// comes sooner than sleeping and being woken would take; then asleep on the
// condition variable. A thread that changes what another may be waiting for
// calls changed(), which takes the lock only when someone sleeps.
//
// No wake-up is lost: a sleeper counts itself under the lock and then looks
// at its condition; the changer stores its change and then reads the count
// (both sequentially consistent). Either the changer sees the sleeper and
// wakes it, which it can do only once the sleeper waits (the lock is
// released there), or the sleeper's look comes after the change and sees it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class Handoff {
  public:
    template <class Ready> void wait(Ready ready) {
        for (int i = 0; i < spins; ++i) {
            if (ready()) return;
            pause_briefly();
        }
        std::unique_lock lock(mutex_);
        sleepers_.fetch_add(1);
        wake_.wait(lock, ready);
        sleepers_.fetch_sub(1);
    }

    void changed() {
        if (sleepers_.load() == 0) return;
        { std::lock_guard lock(mutex_); }
        wake_.notify_all();
    }

  private:
    static void pause_briefly() {
#if defined(__SSE2__)
        _mm_pause();
#endif
    }

    static constexpr int spins = 2048;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<int> sleepers_{0};
};
