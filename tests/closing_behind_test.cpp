#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "support/temp_dir.h"
#include "text/closing_behind.h"
#include "text/files.h"

namespace {

// The descriptors of this process that lead to a file with no name left.
int descriptors_of_unnamed_files() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.ends_with(" (deleted)")) ++count;
    }
    return count;
}

TEST(ClosingBehind, EveryDescriptorIsClosedOnceTheClosesAreWaitedFor) {
    std::array<std::array<int, 2>, 12> pipes{};
    for (auto& ends : pipes) {
        ASSERT_EQ(pipe(ends.data()), 0);
        close_behind(ends[1]);
    }
    close_behind(-1); // nothing to close
    wait_for_closes_behind();
    for (auto& ends : pipes) {
        char byte;
        EXPECT_EQ(read(ends[0], &byte, 1), 0); // the writing end is closed
        close(ends[0]);
    }
    wait_for_closes_behind(); // none under way: returns at once
}

TEST(ClosingBehind, TheResultAFileReplacesIsClosedByTheEndOfTheFiles) {
    TempDir dir;
    dir.write("page.asc", std::string(close_behind_from * 2, 'x'));
    const int before = descriptors_of_unnamed_files();
    FileHandle out = file_open_write("PAGE.ASC");
    file_write_line(out, "new");
    file_close(out);
    file_close_all();
    EXPECT_EQ(descriptors_of_unnamed_files(), before);
    EXPECT_EQ(dir.read("page.asc"), "new\r\n");
}

} // namespace
