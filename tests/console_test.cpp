/*
 * Checks the emulated 25-row, 80-column text console: where written text lands, how pauses and
 * tones spend time, how a recorded signal ends a run, and what a wait for the directory lock
 * displays. Tests draw through the console calls and then read the shared global screen back, so
 * the cursor and colours one call leaves are the starting point of the next. Time comes from the
 * virtual console's clock, which lets a pause of many seconds be measured exactly without waiting
 * for it. The lock test is the exception, since it blocks on a real file lock held by a second
 * thread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "state/endings.h"
#include "support/fake_devices.h"
#include "support/temp_dir.h"
#include "text/scratch_lock.h"

TEST(ConsoleWriting, DefersTheLineEndAfterColumnEighty) {
    VirtualConsole console;
    console_locate(24, 1);
    console_write(std::string(80, 'a'));
    EXPECT_EQ(screen.row, 24);
    EXPECT_EQ(screen_row(24), std::string(80, 'a')); // no scroll yet
    // The line end left pending after column 80 happens only now: the row of a's scrolls up to 23
    // and "b" starts row 24.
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
    // The 74 blanks are columns 1 to 74, which the write did not touch; the six characters take
    // columns 75 to 80.
    EXPECT_EQ(screen_text(5), std::string(74, ' ') + "123456");
}

TEST(ConsoleWriting, NumbersHaveASignPlaceAndATrailingSpace) {
    VirtualConsole console;
    console_locate(13, 1);
    console_write("x");
    console_write_number(53);
    // The blank before 53 is the place a minus sign would take. The number also ends the line,
    // which is why the cursor is on row 14 afterwards.
    EXPECT_EQ(screen_row(13).substr(0, 5), "x 53 ");
    EXPECT_EQ(screen.row, 14);
}

TEST(ConsolePause, LastsTheTicksOfTheClock) {
    VirtualConsole console;
    double start = console.clock.now();
    console_pause(3); // 54 ticks plus 3/5 rounded
    EXPECT_NEAR(console.clock.now() - start, 55 / 18.2, 1e-9);
}

TEST(ConsolePause, KeysTypedBeforeItDoNotEndItAndStayForTheRead) {
    VirtualConsole console;
    console.keyboard.type("7");
    double start = console.clock.now();
    console_pause(1);
    // One second is 18 ticks plus 1/5 rounded, and that rounds to nothing, so the pause lasts 18
    // ticks.
    EXPECT_NEAR(console.clock.now() - start, 18 / 18.2, 1e-9);
    // Return is typed only after the pause, so the line read shows that the earlier "7" was still
    // buffered.
    console.keyboard.type("\r");
    EXPECT_EQ(console_read_line(), "7");
}

TEST(ConsolePause, AKeyPressedDuringItEndsItAndStaysBuffered) {
    VirtualConsole console;
    console.keyboard.type_after("5\r", 0.25);
    double start = console.clock.now();
    console_pause(10);
    EXPECT_NEAR(console.clock.now() - start, 0.25, 1e-9);
    EXPECT_EQ(console_read_line(), "5");
}

TEST(ConsolePause, ShowsTheScreenFirstAndTakesNoTimeInPlainMode) {
    VirtualConsole console(true);
    console_write("dot");
    double start = console.clock.now();
    console_pause(5);
    EXPECT_EQ(console.clock.now(), start);
    EXPECT_EQ(console.display.shows, 1);
    EXPECT_EQ(console.display.last.at(1, 1).glyph, 'd');
}

TEST(SpeakerTone, WaitsForTheToneBeforeAndReturnsWhileItsOwnSounds) {
    VirtualConsole console;
    double start = console.clock.now();
    // At 18.2 ticks a second, 9.1 ticks last 0.5 s. Nothing is sounding yet, so the call returns
    // at once, while the next one must wait out that half second.
    speaker_tone(440, 9.1); // half a second
    EXPECT_EQ(console.clock.now(), start);
    speaker_tone(880, 18.2);
    EXPECT_NEAR(console.clock.now() - start, 0.5, 1e-9);
    console_pause(5); // the second tone ends during the pause
    const auto& e = console.speaker.events;
    // Three events, not four: the second tone starts the moment the first ends, with no silence
    // between. The silence, given as 0 hertz, comes at 0.5 + 1.0 = 1.5 s, inside the five-second
    // pause.
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].hertz, 440);
    EXPECT_EQ(e[1].hertz, 880);
    EXPECT_NEAR(e[1].at - start, 0.5, 1e-9);
    EXPECT_EQ(e[2].hertz, 0);
    EXPECT_NEAR(e[2].at - start, 1.5, 1e-9);
}

TEST(SpeakerTone, IsCutOffAtTheEnd) {
    VirtualConsole console;
    speaker_tone(1000, 1000);
    console_finish();
    // The tone would last about 55 s, so the second event, a silence, can only come from the
    // finish.
    ASSERT_EQ(console.speaker.events.size(), 2u);
    EXPECT_EQ(console.speaker.events[1].hertz, 0);
}

TEST(SpeakerTone, RefusesArgumentsOutOfRangeWithCode5) {
    VirtualConsole console;
    // Each pair has one argument just outside its range and the other acceptable, so a refusal can
    // be traced to a single limit.
    const double bad[][2] = {{36, 1}, {32768, 1}, {440, -1}, {440, 65536}};
    for (const auto& b : bad) {
        try {
            speaker_tone(b[0], b[1]);
            ADD_FAILURE() << b[0] << " Hz, " << b[1] << " ticks";
        } catch (const RunError& error) {
            EXPECT_EQ(error.code, 5);
        }
    }
    // The outermost accepted values: an exception here would fail the test. A length of 65535.5
    // passes while 65536 is refused, so fractions above 65535 are still in range.
    speaker_tone(37, 0);
    speaker_tone(32767, 65535.5);
}

TEST(SpeakerTone, TakesNoTimeInPlainMode) {
    VirtualConsole console(true);
    double start = console.clock.now();
    speaker_tone(440, 100);
    speaker_tone(440, 100);
    EXPECT_EQ(console.clock.now(), start);
}

// A signal recorded during a pause: what the console makes of it.
struct SignalEnding {
    int signal_number;
    int status;
    // Whether the ending holds the screen until a key is pressed; only the interrupt key's does.
    bool waits_for_a_key;
};

TEST(ConsoleBreak, TurnsARecordedSignalIntoTheBreakEnding) {
    const SignalEnding endings[] = {
        {SIGINT, exit_break, true},
        {SIGTERM, 128 + SIGTERM, false},
        {SIGHUP, 128 + SIGHUP, false},
    };
    for (const SignalEnding& e : endings) {
        VirtualConsole console;
        // The key arrives 30 s in, so the clock tells the endings apart: it moves by 30 when the
        // ending waits for a key and by 0 when it does not.
        console.keyboard.type_after("k", 30);
        console_locate(5, 1);
        console_note_break(e.signal_number);
        double start = console.clock.now();
        try {
            console_pause(60);
            ADD_FAILURE() << "the pause returned";
        } catch (const ProgramEnd& end) {
            EXPECT_EQ(end.status, e.status) << e.signal_number;
        }
        EXPECT_EQ(screen_text(5), "*Break*");
        EXPECT_EQ(screen_text(6), "Hit any key to return to system");
        EXPECT_EQ(console.clock.now() - start, e.waits_for_a_key ? 30 : 0) << e.signal_number;
    }
}

TEST(ConsoleBreak, AHangUpOutranksTheInterruptKey) {
    VirtualConsole console;
    console_note_break(SIGINT);
    console_note_break(SIGHUP); // a hang-up outranks the interrupt key
    console.keyboard.type_after("k", 30);
    double start = console.clock.now();
    try {
        console_check_break();
        FAIL() << "no ending";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.status, 128 + SIGHUP);
    }
    // The key would come after 30 s; an unmoved clock shows that the hang-up's ending, which does
    // not wait, was the one chosen.
    EXPECT_EQ(console.clock.now(), start);
}

TEST(ConsoleBreak, PlainModeEndsWithoutWaiting) {
    VirtualConsole console(true);
    console.keyboard.type_after("k", 30);
    console_note_break(SIGINT);
    double start = console.clock.now();
    console_write("x"); // drawing never ends the run
    EXPECT_THROW(console_pause(1), ProgramEnd);
    EXPECT_EQ(console.clock.now(), start);
    // 'H' begins "Hit any key to return to system": the prompt is still shown in plain mode,
    // though no key is awaited.
    EXPECT_EQ(console.display.last.at(2, 1).glyph, 'H');
}

// A run that waits a second or more for another run's lock says so: on row
// 25 of the screen, which gets back what it held once the wait is over, or
// through a display that tells such lines on its own (plain mode), leaving
// the screen alone. The wait is a real one, on a directory this test locks.
class NoticeDisplay : public CountingDisplay {
  public:
    // The answer notice() gives: true means the display has told the line itself, so the console
    // need not draw it on row 25.
    bool tells = false;
    std::vector<std::string> told;
    std::vector<std::string> rows_25; // row 25 at every show
    void show(const Screen& drawn) override {
        CountingDisplay::show(drawn);
        rows_25.push_back(screen_text(25));
    }
    bool notice(std::string_view line) override {
        if (tells) told.emplace_back(line);
        return tells;
    }
};

TEST(LockWaitNotice, ShowsWhileAnotherRunHoldsTheLock) {
    for (bool plain : {false, true}) {
        TempDir dir;
        VirtualConsole console(plain);
        NoticeDisplay display;
        display.tells = plain;
        // Keeps the virtual console's other devices and replaces only the display, so that notices
        // and shows are recorded here.
        Devices devices = console_devices();
        devices.display = &display;
        console_use(devices);
        console_locate(25, 1);
        console_write("row 25 as drawn");
        // Moves the cursor off row 25, so that the last check can tell whether the notice put it
        // back.
        screen.row = 3;

        // A flock lock belongs to the open file description, not to the process, so this
        // descriptor can stand in for another run.
        int held = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        // Holds the lock for 1.5 s, past the second after which a wait is announced. Closing the
        // only descriptor releases it.
        std::thread other_run([held] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            close(held);
        });
        {
            // Blocks here until the other thread lets go of the directory; the notice is given and
            // withdrawn within this construction.
            ScratchLock lock(dir.path());
            EXPECT_TRUE(scratch_lock_held());
        }
        other_run.join();

        const std::string waiting = "Waiting for another run in this directory";
        if (plain) {
            EXPECT_EQ(display.told, std::vector<std::string>{waiting});
            EXPECT_EQ(display.shows, 0);
        } else {
            // Exactly two shows: one with the notice, and one after row 25 has its old text back.
            EXPECT_EQ(display.rows_25, (std::vector<std::string>{waiting, "row 25 as drawn"}));
        }
        EXPECT_EQ(screen_text(25), "row 25 as drawn");
        EXPECT_EQ(screen.row, 3);
    }
}

// Rows 1 to 24 scroll; row 25 is never scrolled into or out of: a line
// ended on row 24, or text run past its column 80, moves rows 1 to 24 up
// and leaves row 25 as drawn, colours and all.
TEST(ConsoleWriting, ScrollingLeavesRowTwentyFiveAsItWas) {
    VirtualConsole console;
    for (int row = 1; row <= 23; ++row) {
        console_locate(row, 1);
        console_write("row " + std::to_string(row));
    }
    console_colour(14, 2);
    console_locate(25, 1);
    console_write("the bottom row");
    const std::string bottom = screen_row(25);

    // Back to other colours before scrolling, so that a bottom row redrawn or refilled in the
    // current colours would be noticed.
    console_colour(7, 0);
    console_locate(24, 1);
    console_write_line("first");         // one scroll
    console_write_line("second");        // two
    console_write(std::string(81, 'x')); // the 81st character: three
    for (int row = 1; row <= 20; ++row)
        EXPECT_EQ(screen_text(row), "row " + std::to_string(row + 3)) << "row " << row;
    // "first" was written on row 24 and moved up by all three scrolls, 24 - 3 = 21; "second" moved
    // by two, and the 80 x's by one.
    EXPECT_EQ(screen_text(21), "first");
    EXPECT_EQ(screen_text(22), "second");
    EXPECT_EQ(screen_text(23), std::string(80, 'x'));
    EXPECT_EQ(screen_text(24), "x");
    EXPECT_EQ(screen.row, 24);
    EXPECT_EQ(screen_row(25), bottom);
    // "the bottom row" has 14 characters, so columns 14 and 15 lie on either side of the colour
    // change, and 1 and 80 are the row's ends.
    for (int column : {1, 14, 15, 80}) {
        EXPECT_EQ(fg_at(25, column), column <= 14 ? 14 : 7) << "column " << column;
        EXPECT_EQ(bg_at(25, column), column <= 14 ? 2 : 0) << "column " << column;
    }
}
