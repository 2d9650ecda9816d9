// A scratch directory for file tests: made empty, entered as the current
// directory, and removed with everything in it (files left open closed) at
// the end of the test.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "text/errors.h"

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // Writes a file (relative names are inside the directory).
    void write(const std::string& name, std::string_view bytes) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    void make_directory(const std::string& name) const;

  private:
    std::string path_;
    std::string previous_;
};

// The error code that `action` raises, 0 when it raises none.
template <typename Action> int error_of(Action&& action) {
    try {
        action();
    } catch (const RunError& error) {
        return error.code;
    }
    return 0;
}

// Runs with the effective user and group of nobody (and no supplementary
// groups) while it lives, so that permission checks apply to a test running
// as root. `ready` is false when the switch is not possible (the test then
// skips); a test not running as root needs no switch.
class AsNobody {
  public:
    AsNobody();
    ~AsNobody();
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;
    bool ready = false;

  private:
    bool switched_ = false;
    std::vector<gid_t> groups_;
};
