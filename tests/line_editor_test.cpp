/*
 * Checks line input at two levels: edit_line applied key by key to a LineEditor, and
 * console_read_line, which takes typed bytes from a fake keyboard and is judged by the string
 * returned and by what is left on the screen. The console functions take no console argument and
 * work on shared state, so each console test constructs its VirtualConsole before calling them.
 * Breaks and display failures leave the read as exceptions.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/line_editor.h"
#include "state/endings.h"
#include "support/fake_devices.h"

namespace {

struct EditCase {
    const char* name;
    std::vector<int> keys;
    std::string text;
    size_t position;
};

// Characters of a string as keys.
std::vector<int> chars(const std::string& s) {
    // For ASCII only: a character above 127 would come out negative where char is signed, so the
    // code page 437 case gives its keys as numbers.
    return {s.begin(), s.end()};
}

// A row's text: `text` from `column` on.
std::string at_column(int column, const std::string& text) {
    // Columns count from 1, so column 60 gives 59 blanks; a column below 1 would wrap to a huge
    // count.
    std::string row(static_cast<size_t>(column - 1), ' ');
    row += text;
    return row;
}

std::string repeated(int count, char c, const std::string& then = "") {
    std::string s(static_cast<size_t>(count), c);
    s += then;
    return s;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Positions count from 0 and may equal the length. In the case that overwrites past the end, ab
// with Left stands at 1; X replaces b, then Y and Z are appended, giving aXYZ and position 4.
const EditCase edit_cases[] = {
    {"typing appends", chars("abc"), "abc", 3},
    {"overwrite first", chars("abc") + std::vector{key_home} + chars("X"), "Xbc", 1},
    {"overwrite past the end appends", chars("ab") + std::vector{key_left} + chars("XYZ"), "aXYZ",
     4},
    {"insert toggles", chars("abc") + std::vector{key_home, key_insert} + chars("XY"), "XYabc", 2},
    {"insert twice is overwrite again",
     chars("abc") + std::vector{key_home, key_insert, key_insert} + chars("X"), "Xbc", 1},
    {"backspace removes before the position", chars("abcd") + std::vector{key_left, key_backspace},
     "abd", 2},
    {"backspace at the start does nothing", chars("ab") + std::vector{key_home, key_backspace},
     "ab", 0},
    {"delete removes at the position", chars("abcd") + std::vector{key_home, key_delete}, "bcd", 0},
    {"delete at the end does nothing", chars("ab") + std::vector{key_delete}, "ab", 2},
    {"left and right stop at the ends",
     chars("ab") + std::vector{key_right, key_left, key_left, key_left}, "ab", 0},
    {"home and end", chars("abc") + std::vector{key_home, key_right, key_end}, "abc", 3},
    {"esc erases the line", chars("abc") + std::vector{key_escape} + chars("d"), "d", 1},
    {"up, down and unknown controls are ignored", chars("a") + std::vector{key_up, key_down, 9},
     "a", 1},
    {"code page 437 characters", std::vector{0x82, 0xdb}, "\x82\xdb", 2},
};

TEST(LineEditor, EditsWithTheKeysOfTheLine) {
    for (const EditCase& c : edit_cases) {
        LineEditor editor;
        for (int key : c.keys)
            edit_line(editor, key);
        EXPECT_EQ(editor.text, c.text) << c.name;
        EXPECT_EQ(editor.position, c.position) << c.name;
    }
}

TEST(LineEditor, HoldsAtMost255CharactersAndRefusesMore) {
    LineEditor editor;
    for (int i = 0; i < 255; ++i)
        ASSERT_EQ(edit_line(editor, 'a'), EditResult::changed);
    EXPECT_EQ(edit_line(editor, 'b'), EditResult::full);
    edit_line(editor, key_insert);
    edit_line(editor, key_home);
    EXPECT_EQ(edit_line(editor, 'b'), EditResult::full); // inserting would grow it
    edit_line(editor, key_insert);
    EXPECT_EQ(edit_line(editor, 'b'), EditResult::changed); // overwriting does not
    std::string want(255, 'a');
    want[0] = 'b';
    EXPECT_EQ(editor.text, want);
    EXPECT_EQ(edit_line(editor, key_enter), EditResult::done);
    EXPECT_EQ(edit_line(editor, key_break), EditResult::interrupt);
}

TEST(ConsoleReadLine, EchoesInTheCurrentColoursAndEndsTheLine) {
    VirtualConsole console;
    console_locate(22, 60);
    console_colour(11, 5);
    // After 12, Left puts the position on the 2, Insert switches to inserting, and 9 goes in
    // before it: 192 in columns 60 to 62.
    console.keyboard.type("12\x1b[D\x1b[2~9\r");
    EXPECT_EQ(console_read_line(), "192");
    EXPECT_EQ(screen_text(22), at_column(59 + 1, "192"));
    EXPECT_EQ(fg_at(22, 60), 11);
    EXPECT_EQ(bg_at(22, 62), 5);
    EXPECT_EQ(bg_at(22, 63), 0); // nothing beyond the echo
    EXPECT_EQ(screen.row, 23);
    EXPECT_EQ(screen.column, 1);
}

TEST(ConsoleReadLine, ErasedCharactersLeaveTheScreen) {
    VirtualConsole console;
    console_locate(5, 1);
    // Two backspaces leave abcd, Home and Delete leave bcd, and Esc then clears the rest. If x
    // followed Esc without a timeout between them, the two would be decoded as Alt with a key and
    // give nothing.
    console.keyboard.type("abcdef\x7f\x7f\x1b[H\x1b[3~");
    console.keyboard.type("\x1b", 1001); // Esc alone: it is seen after the timeout
    console.keyboard.type("xy\r", 1002);
    EXPECT_EQ(console_read_line(), "xy");
    EXPECT_EQ(screen_text(5), "xy");
}

TEST(ConsoleReadLine, ALongLineWrapsAndScrollsFromRow24) {
    VirtualConsole console;
    console_locate(1, 1);
    console_write_line("top");
    console_locate(24, 71);
    // Ten characters fill columns 71 to 80 of row 24 and the wrap scrolls them to row 23; Enter
    // scrolls once more, so the two halves end on rows 22 and 23 above an empty row 24.
    console.keyboard.type(repeated(20, 'z', "\r"));
    EXPECT_EQ(console_read_line(), std::string(20, 'z'));
    EXPECT_EQ(screen_text(22), at_column(71, repeated(10, 'z')));
    EXPECT_EQ(screen_text(23), std::string(10, 'z'));
    EXPECT_EQ(screen.row, 24);
    EXPECT_EQ(screen_text(24), "");
}

TEST(ConsoleReadLine, ALineFillingItsRowEndsWithOneLineEnd) {
    VirtualConsole console;
    console_locate(10, 71);
    // Columns 71 to 80 are filled exactly. Wrapping and Enter together must move the cursor one
    // row, to 11 and not 12.
    console.keyboard.type(repeated(10, 'q', "\r"));
    console_read_line();
    EXPECT_EQ(screen.row, 11);
    EXPECT_EQ(screen.column, 1);
}

TEST(ConsoleReadLine, AFullLineBeepsAtAFurtherKey) {
    VirtualConsole console;
    console_locate(1, 1);
    // 255 keys fit, so keys 256 and 257 beep once each and are dropped; Enter still ends the line.
    console.keyboard.type(repeated(257, 'k', "\r"));
    EXPECT_EQ(console_read_line(), std::string(255, 'k'));
    EXPECT_EQ(console.display.beeps, 2);
}

TEST(ConsoleReadLine, CtrlCEndsTheProgramAfterAKey) {
    VirtualConsole console;
    console_locate(10, 60);
    console.keyboard.type("12\x03");
    console.keyboard.type_after("x", 5);
    try {
        console_read_line();
        FAIL() << "the read returned";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.status, exit_break);
    }
    EXPECT_EQ(screen_text(10), at_column(59 + 1, "12"));
    EXPECT_EQ(screen_text(11), "*Break*");
    EXPECT_EQ(screen_text(12), "Hit any key to return to system");
    EXPECT_EQ(console.display.last.at(12, 1).glyph, 'H'); // shown before the wait
    EXPECT_GE(console.clock.now(), 1005);                 // it waited for the key
}

TEST(ConsoleReadLine, TheEndOfInputEndsTheAnswer) {
    VirtualConsole console;
    console.keyboard.type("ab");
    console.keyboard.ended = true;
    EXPECT_EQ(console_read_line(), "ab");
    EXPECT_EQ(console_read_line(), "");
}

TEST(ConsoleReadLine, PlainModeReadsTheLineAsItStands) {
    VirtualConsole console(true);
    console_locate(22, 60);
    // Plain mode does no key decoding: the ESC byte is dropped, but [D stays as text instead of
    // moving left.
    console.keyboard.type("a\x1b[Db\r\n");
    // Of the 300 characters 255 are kept; the other 45 are thrown away up to the line end, not
    // left for the next read.
    console.keyboard.type(repeated(300, 'n', "\nlast"));
    console.keyboard.ended = true;
    EXPECT_EQ(console_read_line(), "a[Db");
    EXPECT_EQ(screen_text(22), at_column(59 + 1, "a[Db"));
    EXPECT_EQ(console_read_line(), std::string(255, 'n'));
    EXPECT_EQ(console_read_line(), "last");
    EXPECT_EQ(console_read_line(), ""); // the end of input: an empty answer
}

} // namespace

namespace {

// A display that fails at its second show.
class FailingDisplay : public Display {
  public:
    int shows = 0;
    void show(const Screen&) override {
        // The first show succeeds, so the read gets under way before error 5 cuts it short.
        if (++shows == 2) raise_error(5);
    }
};

TEST(ConsoleReadLine, ABreakAfterAFailedReadStartsAtTheCursor) {
    VirtualConsole console;
    FailingDisplay failing;
    // The copy keeps the other devices in use and swaps only the display, so the typed a still
    // reaches the read.
    Devices devices = console_devices();
    devices.display = &failing;
    console_use(devices);
    console_locate(10, 60);
    console.keyboard.type("a");
    EXPECT_THROW(console_read_line(), RunError);
    // The cursor is moved away from the abandoned line. Anything still remembered of that read
    // could put the break text near row 10 instead of on row 3.
    console_locate(3, 1);
    console_note_break(SIGTERM);
    EXPECT_THROW(console_check_break(), ProgramEnd);
    EXPECT_EQ(screen_text(3), "*Break*");
}

} // namespace
