/*
 * Shows a Screen on an ANSI terminal by sending only what differs from the frame before. shown_
 * holds the cells last sent, while cursor_row_, cursor_column_ and attributes_ follow the state
 * the terminal is in; they must match the bytes sent, or later differences land in the wrong place
 * or colour. frame collects escape sequences and glyphs in out_, and send writes them in one go. A
 * new size, a continuation after a stop or a notice on the screen sets whole_, which clears the
 * terminal and draws each cell that fits again.
 */
#include "console/terminal_display.h"

#include <charconv>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

#include "console/cp437.h"
#include "console/terminal.h"
#include "text/write_fully.h"

namespace {

// The PC colour numbers in the order of the ANSI colours: PC blue is ANSI
// blue, PC brown is ANSI yellow, 8 to 15 are the bright ones.
constexpr int ansi_colour[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// The VGA text palette, as 24-bit colours.
constexpr unsigned vga_palette[16] = {
    0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
    0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff,
};

void append_number(std::string& out, int value) {
    // Room for the longest int: a sign and ten digits.
    char digits[12];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void append_rgb(std::string& out, int select, unsigned rgb) {
    out += ';';
    append_number(out, select);
    out += ";2;";
    append_number(out, static_cast<int>(rgb >> 16));
    out += ';';
    append_number(out, static_cast<int>((rgb >> 8) & 0xff));
    out += ';';
    append_number(out, static_cast<int>(rgb & 0xff));
}

// The leading 0 resets all attributes, so a blink never carries over from the cell before.
// Foreground 30 on background 1 without truecolor: 30 & 15 = 14, which is ANSI 11, code 90 + 11 -
// 8 = 93; background 1 is ANSI 4, code 44; 30 is at least 16, so 5 for blink follows, giving
// 0;93;44;5.
std::string sgr(int foreground, int background, bool truecolor) {
    std::string s = "\x1b[0";
    int fg = foreground & 15;
    if (truecolor) {
        append_rgb(s, 38, vga_palette[fg]);
        append_rgb(s, 48, vga_palette[background]);
    } else {
        int a = ansi_colour[fg];
        s += ';';
        append_number(s, a < 8 ? 30 + a : 90 + a - 8);
        s += ';';
        append_number(s, 40 + ansi_colour[background]);
    }
    if (foreground >= 16) s += ";5";
    s += 'm';
    return s;
}

// `text` in lines of at most `width` characters, broken at spaces; a word
// longer than a line is cut where the line ends.
std::vector<std::string> wrap(std::string_view text, size_t width) {
    std::vector<std::string> lines;
    std::string line;
    while (!text.empty()) {
        size_t end = text.find(' ');
        std::string_view word = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        while (!word.empty()) {
            // A word that does not fit closes the current line and is tried again on an empty one.
            // With width 4, "at enlarge" gives "at", "enla" and "rge".
            if (line.empty() ? word.size() <= width : line.size() + 1 + word.size() <= width) {
                if (!line.empty()) line += ' ';
                line += word;
                break;
            }
            if (line.empty()) {
                lines.emplace_back(word.substr(0, width));
                word.remove_prefix(width);
            } else {
                lines.push_back(std::move(line));
                line.clear();
            }
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

} // namespace

TerminalDisplay::TerminalDisplay(int fd, Clock& clock, bool truecolor) : fd_(fd), clock_(clock) {
    // The 32 x 8 = 256 colour pairs are built once; frame finds its pair by the same sum,
    // foreground * 8 + background.
    for (int fg = 0; fg < 32; ++fg)
        for (int bg = 0; bg < 8; ++bg)
            sgr_[fg * 8 + bg] = sgr(fg, bg, truecolor);
    out_.reserve(32 * 1024);
}

void TerminalDisplay::resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    sized_ = true;
    whole_ = true;
}

void TerminalDisplay::show(const Screen& screen) {
    frame(screen);
}

bool TerminalDisplay::show_at_own_pace(const Screen& screen) {
    // False tells the caller that nothing was drawn, because the last frame is less than
    // frame_interval old.
    if (clock_.now() - last_frame_ < frame_interval) return false;
    frame(screen);
    return true;
}

void TerminalDisplay::beep() {
    out_.assign(1, '\a');
    send();
}

void TerminalDisplay::move_to(int row, int column) {
    // Positions count from 0 here and from 1 in the sequence. A cursor_column_ of -1 equals no
    // real column, so the move is then written out.
    if (row == cursor_row_ && column == cursor_column_) return;
    out_ += "\x1b[";
    append_number(out_, row + 1);
    out_ += ';';
    append_number(out_, column + 1);
    out_ += 'H';
    cursor_row_ = row;
    cursor_column_ = column;
}

void TerminalDisplay::frame(const Screen& screen) {
    last_frame_ = clock_.now();
    if (terminal_take_continued()) whole_ = true;
    if (!sized_ || terminal_take_resize()) {
        int rows, columns;
        // When the size cannot be read, rows_ and columns_ keep their values.
        if (terminal_size(fd_, rows, columns) && (rows != rows_ || columns != columns_))
            resize(rows, columns);
        sized_ = true;
    }
    // Once finished_ is set, a terminal that is too small gets the part of the screen that fits
    // instead of the notice.
    if (!finished_ && (rows_ < least_rows || columns_ < least_columns)) {
        // The screen keeps being drawn underneath; the notice is sent only
        // when the terminal's contents are new.
        if (whole_) show_notice();
        return;
    }
    if (notice_shown_) whole_ = true;
    notice_shown_ = false;
    out_.clear();
    if (whole_) {
        out_ += "\x1b[0m\x1b[H\x1b[2J";
        cursor_row_ = cursor_column_ = 0;
        // Matches no colour pair, so the first cell drawn sends its colours.
        attributes_ = -1;
    }
    int rows = rows_ < screen_rows ? rows_ : screen_rows;
    int columns = columns_ < screen_columns ? columns_ : screen_columns;
    bool hidden = false;
    for (int r = 0; r < rows; ++r) {
        const Cell* row = screen.cells[r];
        Cell* shown = shown_[r];
        for (int c = 0; c < columns; ++c) {
            const Cell& cell = row[c];
            if (!whole_ && cell == shown[c]) continue;
            if (!hidden) {
                out_ += "\x1b[?25l"; // no cursor flying over the screen while it is drawn
                hidden = true;
            }
            move_to(r, c);
            int attributes = (cell.foreground & 31) * 8 + (cell.background & 7);
            if (attributes != attributes_) {
                out_ += sgr_[attributes];
                attributes_ = attributes;
            }
            out_ += cp437_utf8(cell.glyph);
            shown[c] = cell;
            // After the last column (line wrap off) terminals differ on where
            // the cursor is: the next move says it.
            cursor_column_ = c + 1 < columns_ ? c + 1 : -1;
        }
    }
    whole_ = false;
    // The screen counts from 1, and its column may be 81 with a line end waiting; on 80 columns
    // the cursor then goes to the last one, index 79.
    int row = (screen.row < rows ? screen.row : rows) - 1;
    int column = (screen.column < columns ? screen.column : columns) - 1;
    if (hidden || row != cursor_row_ || column != cursor_column_) {
        move_to(row, column);
        if (hidden) out_ += "\x1b[?25h";
    }
    send();
}

void TerminalDisplay::show_notice() {
    std::string text = "Veldo needs a terminal of at least ";
    append_number(text, least_columns);
    text += 'x';
    append_number(text, least_rows);
    text += "; this one is ";
    append_number(text, columns_);
    text += 'x';
    append_number(text, rows_);
    text += ". Please enlarge the window.";
    out_.assign("\x1b[0m\x1b[H\x1b[2J");
    cursor_row_ = cursor_column_ = 0;
    attributes_ = -1;
    // The width is at least 1: with 0, wrap would cut nothing from a word and never end.
    std::vector<std::string> lines = wrap(text, columns_ > 0 ? static_cast<size_t>(columns_) : 1);
    for (int r = 0; r < rows_ && static_cast<size_t>(r) < lines.size(); ++r) {
        const std::string& line = lines[static_cast<size_t>(r)];
        move_to(r, 0);
        out_ += line;
        int end = static_cast<int>(line.size());
        cursor_column_ = end < columns_ ? end : -1;
    }
    // The notice is not sent again until whole_ is set anew; notice_shown_ makes the next frame
    // that gets past the size test clear it away.
    whole_ = false;
    notice_shown_ = true;
    send();
}

void TerminalDisplay::send() {
    // A terminal that has gone (EPIPE, EIO) is shown nothing more.
    if (alive_ && write_fully(fd_, out_.data(), out_.size(), WhenBlocked::wait) != 0)
        alive_ = false;
    out_.clear();
}
