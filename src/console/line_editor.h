// The line being typed at a read from the keyboard: its text, the editing
// position and the mode. A key changes it; drawing it is the console's work.
#pragma once

#include <cstddef>

#include "text/text.h"

constexpr size_t line_max = 255;

struct LineEditor {
    Text text;
    size_t position = 0;    // 0 to text.size(): where the next character goes
    bool inserting = false; // overwrite first; Ins toggles
};

enum class EditResult {
    unchanged, // a key with no meaning here
    changed,   // the text or the position moved: draw it again
    done,      // Enter
    full,      // a character that does not fit: beep
    interrupt, // Ctrl-C
};

// Applies one key (a character 32 to 255 or a key_ code of keys.h).
EditResult edit_line(LineEditor& editor, int key);
