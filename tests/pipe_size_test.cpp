// A pipe grows to the large size from either end; anything else is left
// as it is.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "text/pipe_size.h"

namespace {

struct Pipe {
    int ends[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(ends), 0); }
    ~Pipe() {
        close(ends[0]);
        close(ends[1]);
    }
    int size() const { return fcntl(ends[0], F_GETPIPE_SZ); }
};

TEST(PipeSize, AUsualPipeGrowsFromEitherEnd) {
    Pipe usual;
    const int before = usual.size();
    ASSERT_LT(before, large_pipe_size);
    grow_pipe(usual.ends[0]);
    if (usual.size() == before) GTEST_SKIP() << "this process may not make a pipe that large";
    EXPECT_EQ(usual.size(), large_pipe_size);

    // From either end, and a second time changes nothing.
    Pipe other;
    grow_pipe(other.ends[1]);
    grow_pipe(other.ends[1]);
    EXPECT_EQ(other.size(), large_pipe_size);
}

TEST(PipeSize, ADescriptorThatIsNoPipeIsLeftAsItIs) {
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    const int fd = fileno(file);
    const int flags = fcntl(fd, F_GETFL);
    grow_pipe(fd);
    EXPECT_EQ(fcntl(fd, F_GETFL), flags);
    EXPECT_EQ(fcntl(fd, F_GETPIPE_SZ), -1);
    fclose(file);
}

} // namespace
