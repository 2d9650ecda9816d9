// Preloaded (LD_PRELOAD) into a run of the program by the tests, to make its
// exclusive file locks fail the way a file system without locks, or a lock
// table that is full, makes them fail.
//   VELDO_FLOCK_FAILS=EBADF or ENOLCK: every flock with LOCK_EX returns -1
//     with that errno; unset or any other value: nothing fails.
//   VELDO_FLOCK_FAILS_ON=directories: only locks on a directory fail; unset
//     or "all": every exclusive lock fails.
// Everything else goes to the real flock. Plain C only: the program carries
// its own copy of the C++ runtime, and this library must bring none.
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace {

using flock_function = int (*)(int, int);

flock_function real_flock = nullptr;
int failure = 0; // the errno of a failing lock; 0: none fails
bool directories_only = false;

// The environment is read once, when the library is loaded.
__attribute__((constructor)) void read_environment() {
    real_flock = reinterpret_cast<flock_function>(dlsym(RTLD_NEXT, "flock"));
    const char* fails = getenv("VELDO_FLOCK_FAILS");
    if (fails && strcmp(fails, "EBADF") == 0) failure = EBADF;
    if (fails && strcmp(fails, "ENOLCK") == 0) failure = ENOLCK;
    const char* on = getenv("VELDO_FLOCK_FAILS_ON");
    directories_only = on && strcmp(on, "directories") == 0;
}

bool is_directory(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

extern "C" int flock(int fd, int operation) {
    if (failure != 0 && (operation & LOCK_EX) != 0 && (!directories_only || is_directory(fd))) {
        errno = failure;
        return -1;
    }
    if (!real_flock) {
        errno = ENOSYS;
        return -1;
    }
    return real_flock(fd, operation);
}
