/*
 * Makes directories under /tmp, works inside them and switches the effective user to 65534 and
 * back. For a TempDir the base class makes the directory first, then the constructor enters it; on
 * the way out the files are closed and the old directory is entered again before the base removes
 * the tree. TempDir's file helpers take names relative to the current directory, so they depend on
 * that entry.
 */
#include "support/temp_dir.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "text/files.h"

namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory(const char* prefix) {
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    // mkdtemp rewrites the X's in place, and path_ is set only on success, so after a failure the
    // destructor returns at once.
    if (mkdtemp(pattern.data())) path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    if (path_.empty()) return;
    // Each directory is opened again before it is read, so that one left
    // without permissions is entered all the same; a link's target is left
    // alone.
    chmod(path_.c_str(), 0700);
    std::error_code ignored;
    fs::recursive_directory_iterator entry(path_, ignored), end;
    for (; entry != end; entry.increment(ignored))
        if (!entry->is_symlink(ignored)) chmod(entry->path().c_str(), 0700);
    fs::remove_all(path_, ignored);
}

TempDir::TempDir() : ScratchDirectory("veldo-test"), path_(ScratchDirectory::path().string()) {
    if (path_.empty()) throw std::runtime_error("mkdtemp failed");
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) previous_ = cwd;
    chmod(path_.c_str(), 0777);
    // A throw here still runs the base destructor, which removes the directory already made.
    if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}

TempDir::~TempDir() {
    file_close_all();
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
        // nothing to do: the directory is removed by its full path anyway
    }
}

void TempDir::write(const std::string& name, std::string_view bytes) const {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool TempDir::exists(const std::string& name) const {
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return lstat(name.c_str(), &st) == 0;
}

void TempDir::make_directory(const std::string& name) const {
    mkdir(name.c_str(), 0777);
}

AsNobody::AsNobody() {
    if (geteuid() != 0) {
        ready = true; // the permissions already apply
        return;
    }
    int count = getgroups(0, nullptr);
    groups_.resize(static_cast<size_t>(count > 0 ? count : 0));
    if (count > 0 && getgroups(count, groups_.data()) != count) return;
    if (setgroups(0, nullptr) != 0) return;
    // The user goes last, since changing groups needs root; the destructor takes the user back
    // first for the same reason.
    if (setegid(65534) != 0 || seteuid(65534) != 0) {
        if (setegid(0) != 0 || setgroups(groups_.size(), groups_.data()) != 0) std::abort();
        return;
    }
    switched_ = ready = true;
}

AsNobody::~AsNobody() {
    if (!switched_) return;
    if (seteuid(0) != 0 || setegid(0) != 0 || setgroups(groups_.size(), groups_.data()) != 0)
        std::abort();
}
