#include "text/closing_behind.h"

#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "text/signals_held.h"

namespace {

// The threads of the closes under way; joined by wait_for_closes_behind,
// and at the latest when the program ends.
class Closes {
  public:
    ~Closes() { wait(); }

    void start(int fd) noexcept {
        std::lock_guard<std::mutex> guard(mutex_);
        try {
            threads_.reserve(threads_.size() + 1);
            SignalsHeld held;
            threads_.emplace_back([fd] { close(fd); });
        } catch (...) {
            close(fd); // no memory or no thread: here, then
        }
    }

    void wait() noexcept {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            threads.swap(threads_);
        }
        for (std::thread& thread : threads)
            thread.join();
    }

  private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

Closes& closes() {
    static Closes under_way;
    return under_way;
}

} // namespace

void close_behind(int fd) noexcept {
    if (fd >= 0) closes().start(fd);
}

void wait_for_closes_behind() noexcept {
    closes().wait();
}
