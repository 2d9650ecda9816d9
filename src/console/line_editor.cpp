/*
 * Applies one key to the caller's line and tells the caller what to do next: redraw, beep, finish,
 * break or nothing. The position stays between 0 and the text's length throughout.
 */
#include "console/line_editor.h"

#include "console/keys.h"

EditResult edit_line(LineEditor& e, int key) {
    size_t size = e.text.size();
    if (key >= 32 && key <= 255 && key != 127) {
        char c = static_cast<char>(key);
        // Overwriting does not lengthen the line, so it works even at 255 characters. At the end
        // of the text there is nothing to overwrite, and the character is inserted in either mode.
        if (!e.inserting && e.position < size) {
            e.text[e.position++] = c;
            return EditResult::changed;
        }
        if (size >= line_max) return EditResult::full;
        e.text.insert(e.position++, 1, c);
        return EditResult::changed;
    }
    switch (key) {
    case key_enter: return EditResult::done;
    case key_break: return EditResult::interrupt;
    case key_insert: e.inserting = !e.inserting; return EditResult::changed;
    case key_backspace:
        if (e.position == 0) return EditResult::unchanged;
        // The position moves back first: in "abc" at position 2 this erases the b and leaves "ac"
        // at position 1.
        e.text.erase(--e.position, 1);
        return EditResult::changed;
    case key_delete:
        if (e.position >= size) return EditResult::unchanged;
        e.text.erase(e.position, 1);
        return EditResult::changed;
    case key_left:
        if (e.position == 0) return EditResult::unchanged;
        --e.position;
        return EditResult::changed;
    case key_right:
        if (e.position >= size) return EditResult::unchanged;
        ++e.position;
        return EditResult::changed;
    case key_home: e.position = 0; return EditResult::changed;
    case key_end: e.position = size; return EditResult::changed;
    // Empties the line but keeps the insert mode as it was.
    case key_escape:
        e.text.clear();
        e.position = 0;
        return EditResult::changed;
    default: return EditResult::unchanged;
    }
}
