// Every thread the program starts besides its first is started with the
// signals it catches blocked, so that they go to the first thread, whose
// waits they cut short, as they did before there were other threads.
#pragma once

#include <csignal>
#include <pthread.h>

// Blocks every signal but those of a fault in this thread for as long as
// it lives, then puts the mask back; a thread started meanwhile keeps it.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t held;
        sigfillset(&held);
        for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
            sigdelset(&held, fault);
        pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t before_;
};
