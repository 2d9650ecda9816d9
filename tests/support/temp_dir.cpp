#include "support/temp_dir.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <grp.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "text/files.h"

namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    chmod(path, 0700); // a directory made read-only by a test
    return remove(path);
}

} // namespace

TempDir::TempDir() {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) previous_ = cwd;
    char pattern[] = "/tmp/veldo-test-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    chmod(path_.c_str(), 0777); // so that a test without privileges can work in it
    if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}

TempDir::~TempDir() {
    file_close_all();
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
        // nothing to do: the directory is removed by its full path anyway
    }
    nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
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
