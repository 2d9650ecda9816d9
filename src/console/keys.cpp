/*
 * Turns terminal bytes into keys with a small state machine. Each byte goes to feed, which acts on
 * the current state: ground takes plain bytes and starts sequences, Esc leads on to a CSI or SS3
 * sequence, and a UTF-8 lead byte starts a character. When a sequence ends or breaks, the state
 * returns to ground. The caller must call timeout when a pending sequence gets no further byte, or
 * a lone Esc would never come out.
 */
#include "console/keys.h"

#include "console/cp437.h"

namespace {

constexpr int longest_sequence = 32;

int cursor_key(uint8_t final_byte) {
    switch (final_byte) {
    case 'A': return key_up;
    case 'B': return key_down;
    case 'C': return key_right;
    case 'D': return key_left;
    case 'H': return key_home;
    case 'F': return key_end;
    default: return key_none;
    }
}

} // namespace

void KeyDecoder::reset() {
    // The sequence fields need no clearing, because each is set anew when its kind of sequence
    // begins.
    state_ = State::ground;
    after_cr_ = false;
}

int KeyDecoder::timeout() {
    State was = state_;
    state_ = State::ground;
    return was == State::escape ? key_escape : key_none;
}

int KeyDecoder::ground(uint8_t byte) {
    // The mark lasts for one byte only: CR LF gives one Enter, CR LF LF gives two.
    bool was_cr = after_cr_;
    after_cr_ = false;
    if (byte >= 32 && byte < 127) return byte;
    switch (byte) {
    case '\r': after_cr_ = true; return key_enter;
    case '\n': return was_cr ? key_none : key_enter;
    case 8:
    case 127: return key_backspace;
    case 3: return key_break;
    case 27: state_ = State::escape; return key_none;
    default: break;
    }
    if (byte >= 0xc2 && byte <= 0xf4) {
        state_ = State::utf8;
        utf8_left_ = byte >= 0xf0 ? 3 : byte >= 0xe0 ? 2 : 1;
        // Keeps the payload bits of the lead byte: the mask is 0x1f, 0x0f or 0x07 for 1, 2 or 3
        // bytes to come. For C3 A9 this leaves 3, and the next byte makes it 0xE9.
        code_point_ = byte & (0x3f >> utf8_left_);
    }
    return key_none; // other control bytes and stray UTF-8 bytes mean nothing here
}

int KeyDecoder::finish_csi(uint8_t final_byte) {
    state_ = State::ground;
    if (unknown_sequence_) return key_none;
    // Parameters are ignored for letter endings, so Esc [ 1 ; 5 C is still key_right.
    if (final_byte != '~') return cursor_key(final_byte);
    switch (parameter_) {
    case 1:
    case 7: return key_home;
    case 2: return key_insert;
    case 3: return key_delete;
    case 4:
    case 8: return key_end;
    default: return key_none;
    }
}

int KeyDecoder::feed(uint8_t byte) {
    switch (state_) {
    case State::ground: return ground(byte);
    case State::escape:
        if (byte == '[') {
            state_ = State::csi;
            parameter_ = 0;
            parameter_count_ = 0;
            length_ = 0;
            unknown_sequence_ = false;
            return key_none;
        }
        if (byte == 'O') {
            state_ = State::ss3;
            length_ = 0;
            return key_none;
        }
        // The state stays at escape, so the second Esc can still begin a sequence.
        if (byte == 27) return key_escape; // the first Esc was alone; the second waits
        state_ = State::ground;
        if (byte < 32 || byte >= 127) return ground(byte);
        return key_none; // Alt with a key: no meaning here
    case State::csi:
        if (byte < 0x20 || byte >= 0x7f) {
            // Not part of any sequence: the sequence is broken and dropped,
            // the byte counts on its own.
            state_ = State::ground;
            return ground(byte);
        }
        // An overlong sequence is still read up to its final byte, so that its tail does not come
        // out as typed characters.
        if (++length_ > longest_sequence) unknown_sequence_ = true;
        if (byte >= 0x40) return finish_csi(byte);
        if (byte >= '0' && byte <= '9') {
            // Only the first parameter is collected, and the limit stops it at four digits, 9999
            // at most, so it cannot overflow.
            if (parameter_count_ == 0 && parameter_ < 1000)
                parameter_ = parameter_ * 10 + (byte - '0');
        } else if (byte == ';') {
            ++parameter_count_;
        } else {
            // Private markers (?, <, =, >) and intermediates: not a key we know.
            unknown_sequence_ = true;
        }
        return key_none;
    case State::ss3:
        if (byte < 0x20 || byte >= 0x7f) {
            state_ = State::ground;
            return ground(byte);
        }
        // Bytes below 0x40 are skipped, so Esc O 5 C is key_right; a 33rd one ends the sequence as
        // no key.
        if (byte < 0x40 && ++length_ <= longest_sequence) return key_none; // modifier digits
        state_ = State::ground;
        if (byte == 'M') return key_enter; // Enter of the keypad
        return length_ > longest_sequence ? key_none : cursor_key(byte);
    case State::utf8: {
        // A byte that does not continue the character drops what was gathered and is then decoded
        // afresh, so an ordinary key after a cut-off character is kept.
        if ((byte & 0xc0) != 0x80) {
            state_ = State::ground;
            return ground(byte);
        }
        code_point_ = (code_point_ << 6) | (byte & 0x3f);
        if (--utf8_left_ > 0) return key_none;
        state_ = State::ground;
        int code = cp437_from_code_point(code_point_);
        return code >= 128 ? code : key_none;
    }
    }
    return key_none;
}
