// The keyboard and the clock of a POSIX machine, at the one moment they can
// miss a signal: one recorded after the console last looked and before the
// wait begins ends the wait at once, where the wait for a key that never
// comes would otherwise last for ever.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <unistd.h>

#include "console/posix_devices.h"
#include "text/interrupts.h"

namespace {

TEST(PosixDevices, AnInterruptionRecordedBeforeAWaitEndsItAtOnce) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    MonotonicClock clock;
    FdKeyboard keyboard(ends[0], clock);
    note_interrupt(SIGINT);
    double start = clock.now();
    EXPECT_FALSE(keyboard.wait(HUGE_VAL)); // no byte ever comes
    clock.sleep_until(start + 30);
    EXPECT_LT(clock.now() - start, 5);
    clear_interrupt();
    // With nothing recorded, the waits run to their end.
    EXPECT_FALSE(keyboard.wait(clock.now() + 0.02));
    double before = clock.now();
    clock.sleep_until(before + 0.02);
    EXPECT_GE(clock.now() - before, 0.02);
    ASSERT_EQ(write(ends[1], "k", 1), 1);
    EXPECT_TRUE(keyboard.wait(HUGE_VAL));
    EXPECT_EQ(keyboard.read(), 'k');
    close(ends[0]);
    close(ends[1]);
}

} // namespace
