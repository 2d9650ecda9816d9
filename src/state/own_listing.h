// The listing file dir.lst that this run wrote. It is this run's scratch
// file: the closing screen removes it (a failure there goes to the error
// screen), and whatever else ends the run removes it quietly when the run's
// guard goes. A file of that name that the run did not write belongs to the
// user and stays.
#pragma once

#include <string>

class OwnListing {
  public:
    OwnListing() = default;
    ~OwnListing();
    OwnListing(const OwnListing&) = delete;
    OwnListing& operator=(const OwnListing&) = delete;

    // The run has written the listing in `directory` (a POSIX path).
    void written(const std::string& directory) { directory_ = directory; }
    bool was_written() const { return !directory_.empty(); }
    // Removes it now, under the directory's lock; a failure raises its
    // RunError.
    void remove();

  private:
    std::string directory_; // empty when there is none to remove
};
