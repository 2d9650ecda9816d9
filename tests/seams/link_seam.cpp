// Preloaded (LD_PRELOAD) into a run of the program by the tests, to make a
// link of an open file by its descriptor fail the way a kernel that keeps
// it to privileged processes makes it fail.
//   VELDO_LINK_BY_DESCRIPTOR_FAILS=1: every linkat with AT_EMPTY_PATH
//     returns -1 with ENOENT; unset or any other value: nothing fails.
// Everything else goes to the real linkat. Plain C only: the program carries
// its own copy of the C++ runtime, and this library must bring none.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

using linkat_function = int (*)(int, const char*, int, const char*, int);

linkat_function real_linkat = nullptr;
bool by_descriptor_fails = false;

// The environment is read once, when the library is loaded.
__attribute__((constructor)) void read_environment() {
    real_linkat = reinterpret_cast<linkat_function>(dlsym(RTLD_NEXT, "linkat"));
    const char* fails = getenv("VELDO_LINK_BY_DESCRIPTOR_FAILS");
    by_descriptor_fails = fails && strcmp(fails, "1") == 0;
}

} // namespace

extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    if (by_descriptor_fails && (flags & AT_EMPTY_PATH) != 0) {
        errno = ENOENT;
        return -1;
    }
    if (!real_linkat) {
        errno = ENOSYS;
        return -1;
    }
    return real_linkat(from_dir, from, to_dir, to, flags);
}
