// The keyboard decoder and the line editor over any bytes a terminal could
// send, at any pace. The decoder gives only characters (32 to 255) and the
// editing keys, gives a printable ASCII byte as itself and CR as Enter
// whenever no sequence is under way, and UTF-8 for a code page 437
// character as that character. The editor keeps at most 255 characters,
// all typed ones, with the position inside the text, and a key without
// effect changes nothing. A line read from the keyboard on the console is
// what the editor makes of the same keys, or the Break ending for Ctrl-C.
//
// Input: pairs of bytes, a flag byte and a byte typed; flag bit 0 means the
// byte comes only after a pause long enough to end an unfinished sequence.
#include <cstring>

#include "console/cp437.h"
#include "console/keys.h"
#include "console/line_editor.h"
#include "state/endings.h"
#include "support/fake_devices.h"
#include "support/fuzz_support.h"

namespace {

bool valid_key(int key) {
    return key == key_none || (key >= 32 && key <= 255 && key != 127) ||
           (key >= key_enter && key <= key_delete);
}

// Applies a key, checking the editor's invariants; false once the line
// ends (Enter or Ctrl-C).
bool apply(LineEditor& editor, int key, std::string_view input) {
    LineEditor before = editor;
    EditResult result = edit_line(editor, key);
    FUZZ_CHECK(editor.text.size() <= line_max, input);
    FUZZ_CHECK(editor.position <= editor.text.size(), input);
    for (unsigned char c : bytes_of(editor.text))
        FUZZ_CHECK(c >= 32 && c != 127, input);
    FUZZ_CHECK((result == EditResult::done) == (key == key_enter), input);
    FUZZ_CHECK((result == EditResult::interrupt) == (key == key_break), input);
    if (result == EditResult::full)
        FUZZ_CHECK(key >= 32 && key <= 255 && before.text.size() == line_max, input);
    if (result == EditResult::unchanged || result == EditResult::full)
        FUZZ_CHECK(editor.text == before.text && editor.position == before.position &&
                       editor.inserting == before.inserting,
                   input);
    if (key >= 32 && key <= 255 && result == EditResult::changed)
        FUZZ_CHECK(editor.position == before.position + 1 &&
                       editor.text[editor.position - 1] == static_cast<char>(key),
                   input);
    return result != EditResult::done && result != EditResult::interrupt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin();
    std::string_view input(reinterpret_cast<const char*>(data), size);

    // The decoder and the editor on their own.
    KeyDecoder decoder;
    LineEditor editor;
    bool editing = true;
    bool interrupted = false;
    auto take = [&](int key) {
        FUZZ_CHECK(valid_key(key), input);
        if (key == key_none || !editing) return;
        editing = apply(editor, key, input);
        interrupted = key == key_break;
    };
    for (size_t i = 0; i + 1 < size; i += 2) {
        bool slow = data[i] & 1;
        uint8_t byte = data[i + 1];
        if (slow && decoder.pending()) take(decoder.timeout());
        bool fresh = !decoder.pending();
        int key = decoder.feed(byte);
        if (fresh && byte >= 32 && byte < 127) FUZZ_CHECK(key == byte, input);
        if (fresh && byte == '\r') FUZZ_CHECK(key == key_enter, input);
        take(key);
    }
    if (decoder.pending()) take(decoder.timeout());

    // Every code page 437 character typed as UTF-8 decodes to itself.
    if (size >= 1) {
        uint8_t code = data[0];
        std::string_view utf8 = cp437_utf8(code);
        if (code >= 128 && !utf8.empty()) {
            KeyDecoder fresh;
            int key = key_none;
            for (unsigned char c : bytes_of(utf8))
                key = fresh.feed(c);
            FUZZ_CHECK(key == code, input);
        }
    }

    // The same bytes typed into a line read on the console.
    VirtualConsole console(false);
    console.keyboard.ended = true;
    double at = console.clock.time;
    for (size_t i = 0; i + 1 < size; i += 2) {
        if (data[i] & 1) at += 0.25;
        console.keyboard.type(std::string(1, static_cast<char>(data[i + 1])), at);
    }
    Text line;
    int status = -1;
    try {
        line = console_read_line();
    } catch (const ProgramEnd& end) {
        status = end.status;
    }
    FUZZ_CHECK(screen.row >= 1 && screen.row <= 25 && screen.column >= 1 && screen.column <= 81,
               input);
    if (interrupted) {
        FUZZ_CHECK(status == exit_break, input);
    } else {
        FUZZ_CHECK(status == -1, input);
        FUZZ_CHECK(line == editor.text, input);
    }
    return 0;
}
