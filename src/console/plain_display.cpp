#include "console/plain_display.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

#include "console/cp437.h"
#include "text/write_fully.h"

namespace {

bool same_glyphs(const Cell* a, const Cell* b) {
    for (int c = 0; c < screen_columns; ++c)
        if (a[c].glyph != b[c].glyph) return false;
    return true;
}

} // namespace

void PlainDisplay::show(const Screen& screen) {
    out_.clear();
    for (int r = 0; r < screen_rows; ++r) {
        const Cell* row = screen.cells[r];
        // Most rows are as they were, colours and all: one compare of the
        // whole row tells.
        if (std::memcmp(row, shown_[r], sizeof shown_[r]) == 0 || same_glyphs(row, shown_[r]))
            continue;
        int end = screen_columns;
        while (end > 0 && (row[end - 1].glyph == ' ' || row[end - 1].glyph == 0))
            --end;
        std::copy(row, row + screen_columns, shown_[r]);
        if (end == 0) continue; // a row that became blank says nothing
        for (int c = 0; c < end; ++c)
            out_ += cp437_utf8(row[c].glyph);
        out_ += '\n';
    }
    // Output that has gone shows nothing more.
    write_fully(fd_, out_.data(), out_.size());
}

bool PlainDisplay::notice(std::string_view line) {
    std::string text(line);
    text += '\n';
    write_fully(notice_fd_, text.data(), text.size());
    return true;
}
