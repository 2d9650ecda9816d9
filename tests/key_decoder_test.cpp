/*
 * Runs scripts of terminal bytes through a KeyDecoder and compares the keys that come out with a
 * table, then steps through one sequence by hand to watch the decoder between its bytes. Every
 * table case gets a fresh decoder, so nothing it leaves unfinished reaches the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"

namespace {

// Feeds the bytes; byte 0xff in the script stands for "no further byte came
// in time" (it is never a key byte: UTF-8 has no such byte).
std::vector<int> decode(const std::string& script) {
    KeyDecoder decoder;
    std::vector<int> keys;
    for (char c : script) {
        // The cast keeps bytes above 127 positive where char is signed; comparing c with a char
        // literal works either way.
        int key = c == '\xff' ? decoder.timeout() : decoder.feed(static_cast<uint8_t>(c));
        // A byte that only continues or drops a sequence gives key_none, so a script can yield
        // fewer keys than bytes: CR LF, LF, CR and ESC O M are seven bytes and four keys.
        if (key != key_none) keys.push_back(key);
    }
    return keys;
}

struct Case {
    const char* name;
    std::string bytes;
    std::vector<int> keys;
};

// Some scripts are split into two literals because a hex escape takes in every hex digit after it:
// \xff written directly before a would be read as one longer escape.
const Case cases[] = {
    {"plain text", "ab 9", {'a', 'b', ' ', '9'}},
    {"arrows, CSI and SS3",
     "\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x1bOD",
     {key_up, key_down, key_right, key_left, key_up, key_left}},
    {"home and end, every form",
     "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
     {key_home, key_end, key_home, key_end, key_home, key_end, key_home, key_end}},
    {"insert and delete", "\x1b[2~\x1b[3~", {key_insert, key_delete}},
    {"modified keys count as the key", "\x1b[1;5C\x1b[3;2~", {key_right, key_delete}},
    {"backspace as 127 and as 8", "\x7f\x08", {key_backspace, key_backspace}},
    {"enter as CR, LF, CR LF and keypad",
     "\r\n\n\r\x1bOM",
     {key_enter, key_enter, key_enter, key_enter}},
    {"ctrl-c", "x\x03", {'x', key_break}},
    {"esc alone after the timeout",
     "\x1b\xff"
     "a",
     {key_escape, 'a'}},
    {"esc esc: the first was alone", "\x1b\x1b[A", {key_escape, key_up}},
    {"unknown sequences say nothing", "\x1b[5~\x1b[24~\x1bOP\x1b[Z\x1b[?1;2c\x1b[200~", {}},
    {"alt with a key says nothing", "\x1bxq", {'q'}},
    {"broken sequence: the control byte after it counts", "\x1b[1\r", {key_enter}},
    {"unfinished sequence dropped at the timeout",
     "\x1b[1\xff"
     "b",
     {'b'}},
    {"over-long sequence dropped", "\x1b[" + std::string(40, '1') + "~z", {'z'}},
    {"other control bytes ignored", "\x01\x02\x09\x1a\x04k", {'k'}},
    {"UTF-8 to code page 437", "\xc3\xa9\xe2\x96\x88\xc3\x87", {0x82, 0xdb, 0x80}},
    {"UTF-8 without a code page 437 glyph", "\xe2\x82\xacz", {'z'}},
    {"broken UTF-8 dropped",
     "\xc3"
     "a\x80\xf8"
     "b",
     {'a', 'b'}},
};

TEST(KeyDecoder, DecodesTheKeysOfXtermAndVtTerminals) {
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.bytes), c.keys) << c.name;
}

TEST(KeyDecoder, HoldsAnUnfinishedSequenceUntilItEnds) {
    KeyDecoder decoder;
    EXPECT_EQ(decoder.feed(0x1b), key_none);
    EXPECT_TRUE(decoder.pending());
    EXPECT_EQ(decoder.feed('['), key_none);
    EXPECT_EQ(decoder.feed('3'), key_none);
    EXPECT_TRUE(decoder.pending());
    EXPECT_EQ(decoder.feed('~'), key_delete);
    EXPECT_FALSE(decoder.pending());
    // Once the key is out nothing is held back, so a late timeout must not turn the opening ESC
    // into an Escape key.
    EXPECT_EQ(decoder.timeout(), key_none);
}

} // namespace
