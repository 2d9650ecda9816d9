// Preloaded (LD_PRELOAD) into a run of the program by the tests, to make
// memory run out: with VELDO_MALLOC_FAILS_ABOVE=N, every malloc of more than
// N bytes returns null with ENOMEM; unset, 0 or not a number: nothing
// fails. Everything else goes to the C library's own malloc. Plain C only,
// like the flock seam.
#include <errno.h>
#include <stddef.h>
#include <stdlib.h>

extern "C" void* __libc_malloc(size_t size);

namespace {

size_t limit = 0; // 0: no malloc fails

// The environment is read once, when the library is loaded; a malloc before
// that never fails.
__attribute__((constructor)) void read_environment() {
    const char* above = getenv("VELDO_MALLOC_FAILS_ABOVE");
    if (!above) return;
    size_t bytes = 0;
    for (const char* c = above; *c; ++c) {
        if (*c < '0' || *c > '9') return;
        bytes = bytes * 10 + static_cast<size_t>(*c - '0');
    }
    limit = bytes;
}

} // namespace

extern "C" void* malloc(size_t size) {
    if (limit != 0 && size > limit) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}
