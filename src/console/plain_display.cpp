#include "console/plain_display.h"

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
        if (same_glyphs(row, shown_[r])) continue;
        int end = screen_columns;
        while (end > 0 && (row[end - 1].glyph == ' ' || row[end - 1].glyph == 0))
            --end;
        for (int c = 0; c < screen_columns; ++c)
            shown_[r][c] = row[c];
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
