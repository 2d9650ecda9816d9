// Runs of the program in one directory share the scratch names there
// (temp.fil, dir.lst) and may write the same result. An exclusive lock
// (flock) held while a run uses such a name makes another run wait until
// that use is over; nothing waits on it while the user is asked anything.
#pragma once

#include <string>

class ScratchLock {
  public:
    // Waits for the lock on a directory (a POSIX path; the current
    // directory when empty), which guards the scratch names in it. A
    // recorded interruption ends the wait (Interrupted). The lock is taken on
    // the directory itself, or, where its file system cannot lock a
    // directory (one that locks only files open for writing), on the lock
    // file ".veldo.lock" in it. Where neither can be had the run goes on
    // without the lock: the checks of the files' identities before the
    // result is given its name then keep another run's text out of it.
    // Inside another lock on the same directory it does nothing: the
    // directory is locked already.
    explicit ScratchLock(const std::string& directory = {});
    // Takes over a descriptor that already holds a lock: the lock lasts as
    // long as this object, whatever else closes.
    static ScratchLock holding(int fd);
    ~ScratchLock();
    ScratchLock(ScratchLock&& other) noexcept;
    ScratchLock& operator=(ScratchLock&&) = delete;
    ScratchLock(const ScratchLock&) = delete;
    ScratchLock& operator=(const ScratchLock&) = delete;

  private:
    ScratchLock(int fd, bool directory);
    int fd_ = -1;
    bool directory_ = false;
};

// How taking a lock ended.
enum class LockTaken { locked, unsupported };

// Waits for an exclusive flock on `fd`, looking at the recorded interruption
// before it blocks and whenever a signal cuts the wait short (Interrupted).
// A wait of a second or more is told to the lock-wait notice. `unsupported`
// when the file system cannot lock this descriptor.
LockTaken lock_waiting(int fd);

// Whether some lock is held now: an ending that waits for the user must let
// go of them first.
bool scratch_lock_held();

// Told that a wait for another run's lock has lasted a second (true), and
// that it is over (false). Set by the layer that can show it to the user.
using LockWaitNotice = void (*)(bool waiting);
void set_lock_wait_notice(LockWaitNotice notice);
