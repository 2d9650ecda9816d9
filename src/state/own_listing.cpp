#include "state/own_listing.h"

#include <utility>

#include "text/files.h"
#include "text/interrupts.h"
#include "text/scratch_lock.h"

void OwnListing::remove() {
    if (directory_.empty()) return;
    std::string directory = std::exchange(directory_, {});
    ScratchLock lock(directory);
    file_delete(directory + "/dir.lst");
}

OwnListing::~OwnListing() {
    try {
        remove();
    } catch (const RunError&) {
        // Nothing is left to report it to.
    } catch (const Interrupted&) {
        // A further signal cut the wait for the lock short.
    }
}
