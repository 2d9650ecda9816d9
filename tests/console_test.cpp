#include <gtest/gtest.h>

#include "support/fake_devices.h"

TEST(ConsoleWriting, DefersTheLineEndAfterColumnEighty) {
    VirtualConsole console;
    console_locate(24, 1);
    console_write(std::string(80, 'a'));
    EXPECT_EQ(screen.row, 24);
    EXPECT_EQ(screen_row(24), std::string(80, 'a')); // no scroll yet
    console_write("b");
    EXPECT_EQ(screen_text(23), std::string(80, 'a'));
    EXPECT_EQ(screen_text(24), "b");
}

TEST(ConsoleWriting, TextTooLongForTheRowStartsOnTheNext) {
    VirtualConsole console;
    console_locate(3, 75);
    console_write("1234567"); // 7 > 81 - 75
    EXPECT_EQ(screen_text(4), "1234567");
    console_locate(5, 75);
    console_write("123456"); // fits exactly
    EXPECT_EQ(screen_text(5), std::string(74, ' ') + "123456");
}

TEST(ConsoleWriting, NumbersHaveASignPlaceAndATrailingSpace) {
    VirtualConsole console;
    console_locate(13, 1);
    console_write("x");
    console_write_number(53);
    EXPECT_EQ(screen_row(13).substr(0, 5), "x 53 ");
    EXPECT_EQ(screen.row, 14);
}

TEST(ConsolePause, LastsTheTicksOfTheClock) {
    VirtualConsole console;
    double start = console.clock.now();
    console_pause(3); // 54 ticks plus 3/5 rounded
    EXPECT_NEAR(console.clock.now() - start, 55 / 18.2, 1e-9);
}
