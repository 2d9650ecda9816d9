// Keys from the bytes a terminal sends. The decoder is pure: bytes go in one
// at a time and keys come out; it never reads anything itself. Characters
// come out as their code page 437 codes (32 to 255); the editing keys as the
// codes below.
#pragma once

#include <cstdint>

constexpr int key_none = -1; // the byte began or continued a sequence, or was ignored
constexpr int key_enter = 0x100;
constexpr int key_backspace = 0x101;
constexpr int key_escape = 0x102;
constexpr int key_break = 0x103; // Ctrl-C
constexpr int key_left = 0x104;
constexpr int key_right = 0x105;
constexpr int key_up = 0x106;
constexpr int key_down = 0x107;
constexpr int key_home = 0x108;
constexpr int key_end = 0x109;
constexpr int key_insert = 0x10a;
constexpr int key_delete = 0x10b;

// How long a lone Esc waits for the rest of a sequence, in seconds.
constexpr double key_sequence_timeout = 0.1;

class KeyDecoder {
  public:
    // Takes one input byte; the key it completes, or key_none.
    int feed(uint8_t byte);
    // True while the bytes of an unfinished sequence are held.
    bool pending() const { return state_ != State::ground; }
    // No further byte came in time: a lone Esc is the Esc key; any other
    // unfinished sequence is dropped.
    int timeout();
    void reset();

  private:
    enum class State { ground, escape, csi, ss3, utf8 };
    int ground(uint8_t byte);
    int finish_csi(uint8_t final_byte);

    State state_ = State::ground;
    bool after_cr_ = false; // a line feed right after a carriage return is the same Enter
    // CSI: the first parameter, how many more followed, the bytes so far,
    // and whether the sequence is one no key sends (too long, or with a
    // private marker or intermediate byte), so that it ends as no key.
    int parameter_ = 0;
    int parameter_count_ = 0;
    int length_ = 0;
    bool unknown_sequence_ = false;
    // UTF-8: the bytes still to come and the code point so far.
    int utf8_left_ = 0;
    uint32_t code_point_ = 0;
};
