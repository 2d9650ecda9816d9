// Runs of the program in one directory share the scratch names there
// (temp.fil, dir.lst) and may write the same result. An exclusive lock
// (flock) held while a run uses such a name makes another run wait until
// that use is over; nothing waits on it while the user is asked anything.
#pragma once

class ScratchLock {
  public:
    // Waits for the lock on the current directory, which guards the scratch
    // names in it. A recorded interruption ends the wait (Interrupted). Where
    // the directory cannot be opened or its file system cannot lock, the run
    // goes on without the lock, as a lone run would. Inside another lock on
    // the directory it does nothing: the directory is locked already.
    ScratchLock();
    // Takes over a descriptor that already holds a lock: the lock lasts as
    // long as this object, whatever else closes.
    static ScratchLock holding(int fd);
    ~ScratchLock();
    ScratchLock(ScratchLock&& other) noexcept;
    ScratchLock& operator=(ScratchLock&&) = delete;
    ScratchLock(const ScratchLock&) = delete;
    ScratchLock& operator=(const ScratchLock&) = delete;

  private:
    explicit ScratchLock(int fd);
    int fd_ = -1;
    bool directory_ = false;
};

// Waits for an exclusive flock on `fd`, looking at the recorded interruption
// before it blocks and whenever a signal cuts the wait short (Interrupted).
// False when the file system cannot lock.
bool lock_waiting(int fd);

// Whether some lock is held now: an ending that waits for the user must let
// go of them first.
bool scratch_lock_held();
