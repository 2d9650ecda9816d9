// Scratch directories for the tests. A ScratchDirectory is made empty under
// /tmp and removed with everything in it at the end of the test; a TempDir
// is one that the in-process file tests also work in: entered as the
// current directory while it lives, and open files closed before it goes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "text/errors.h"

class ScratchDirectory {
  public:
    // Makes /tmp/<prefix>-XXXXXX; path() is empty when it could not.
    explicit ScratchDirectory(const char* prefix = "veldo-faults");
    // Also removes what a test took the permissions of away.
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

class TempDir : public ScratchDirectory {
  public:
    // Open to every user, so that a test without privileges can work in it.
    TempDir();
    ~TempDir();

    // The path as a string, for names put together with +.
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
