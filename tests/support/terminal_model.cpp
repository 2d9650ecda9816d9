/*
 * Plays terminal output into a grid of cells and compares that grid with the screen the program
 * meant to show. feed reads the bytes and hands glyphs to put, line ends to line_feed and colour
 * sequences to sgr; all of them share the cursor, the pen and the pending wrap. Input the model
 * does not handle is counted in bad_sequences instead of stopping the test. compare_with_screen
 * then reads the cells that feed or feed_capture left.
 */
#include "support/terminal_model.h"

#include <algorithm>

#include "console/cp437.h"

TerminalModel::TerminalModel(int rows, int columns)
    : rows_(rows), columns_(columns), cells_(static_cast<size_t>(rows * columns)) {}

void TerminalModel::line_feed() {
    if (cursor_row + 1 < rows_) {
        ++cursor_row;
        return;
    }
    // On the bottom row the cursor stays put: the top row's cells are dropped and resize appends a
    // blank row. The column is kept in either case, as only a carriage return sets it to 0.
    cells_.erase(cells_.begin(), cells_.begin() + columns_);
    cells_.resize(static_cast<size_t>(rows_ * columns_));
    ++scrolls;
}

void TerminalModel::put(std::string glyph) {
    // The wrap is put off until a further glyph comes. With 80 columns the 80th glyph stays in
    // column index 79 and sets the flag; the 81st moves to column 0 of the next row. With autowrap
    // off it overwrites the last cell instead.
    if (pending_wrap_ && autowrap) {
        cursor_column = 0;
        line_feed();
        ++text_wrapped;
    }
    pending_wrap_ = false;
    TermCell& cell = cells_[static_cast<size_t>(cursor_row * columns_ + cursor_column)];
    // Copying the pen brings its colours and blink, so the glyph has to be set after it.
    cell = pen_;
    cell.glyph = std::move(glyph);
    cell.written = true;
    if (cursor_column + 1 < columns_)
        ++cursor_column;
    else
        pending_wrap_ = true;
}

void TerminalModel::sgr(const std::vector<int>& p) {
    if (p.empty()) {
        pen_ = TermCell{};
        return;
    }
    for (size_t i = 0; i < p.size(); ++i) {
        int v = p[i];
        if (v == 0) {
            pen_ = TermCell{};
        } else if (v == 5) {
            pen_.blink = true;
        } else if (v == 25) {
            pen_.blink = false;
        } else if (v >= 30 && v <= 37) {
            pen_.foreground = {TermColour::indexed, static_cast<unsigned>(v - 30)};
        } else if (v >= 90 && v <= 97) {
            // Bright colours follow the eight plain ones: 94 gives index 12.
            pen_.foreground = {TermColour::indexed, static_cast<unsigned>(v - 90 + 8)};
        } else if (v >= 40 && v <= 47) {
            pen_.background = {TermColour::indexed, static_cast<unsigned>(v - 40)};
        } else if (v >= 100 && v <= 107) {
            pen_.background = {TermColour::indexed, static_cast<unsigned>(v - 100 + 8)};
        } else if (v == 39) {
            pen_.foreground = {};
        } else if (v == 49) {
            pen_.background = {};
        } else if ((v == 38 || v == 48) && i + 1 < p.size()) {
            TermColour colour;
            if (p[i + 1] == 5 && i + 2 < p.size()) {
                colour = {TermColour::indexed, static_cast<unsigned>(p[i + 2])};
                i += 2;
            } else if (p[i + 1] == 2 && i + 4 < p.size()) {
                // For 38;2;255;85;85 the colour is 0xff5555, and i moves from 0 to 4, so that the
                // loop goes on after the blue value.
                colour = {TermColour::rgb,
                          static_cast<unsigned>(p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4])};
                i += 4;
            } else {
                // Without a known colour form there is no telling where the next attribute starts,
                // so the rest is dropped; attributes already applied stay.
                ++bad_sequences;
                return;
            }
            (v == 38 ? pen_.foreground : pen_.background) = colour;
        } else {
            ++bad_sequences;
        }
    }
}

void TerminalModel::feed(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            size_t j = i + 2;
            bool is_private = j < bytes.size() && bytes[j] == '?';
            if (is_private) ++j;
            std::vector<int> params;
            // -1 means no digit since the last separator, which tells an omitted number from none
            // at all: "5;" gives 5 and 0, while a bare "m" gives an empty list, which sgr takes as
            // a reset.
            int value = -1;
            while (j < bytes.size() &&
                   ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';' || bytes[j] == ':')) {
                if (bytes[j] == ';' || bytes[j] == ':') {
                    params.push_back(value < 0 ? 0 : value);
                    value = -1;
                } else {
                    value = (value < 0 ? 0 : value) * 10 + (bytes[j] - '0');
                }
                ++j;
            }
            if (value >= 0 || !params.empty()) params.push_back(value < 0 ? 0 : value);
            // No parser state is kept between calls, so a sequence has to arrive whole in one
            // feed; one cut short is counted and ends the call.
            if (j >= bytes.size()) {
                ++bad_sequences;
                return;
            }
            char final_byte = bytes[j];
            i = j + 1;
            auto param = [&](size_t k, int dflt) {
                return k < params.size() && params[k] > 0 ? params[k] : dflt;
            };
            if (is_private && (final_byte == 'h' || final_byte == 'l')) {
                bool on = final_byte == 'h';
                for (int p : params) {
                    if (p == 7)
                        autowrap = on;
                    else if (p == 25)
                        cursor_visible = on;
                    else
                        ++bad_sequences;
                }
            } else if (!is_private && final_byte == 'H') {
                // Positions count from 1 and a missing or zero one means 1, so "12;40H" gives row
                // 11, column 39, and a bare "H" the top left. Positions too large stop at the last
                // row or column.
                cursor_row = std::min(param(0, 1), rows_) - 1;
                cursor_column = std::min(param(1, 1), columns_) - 1;
                pending_wrap_ = false;
            } else if (!is_private && final_byte == 'J' && param(0, 0) == 2) {
                for (TermCell& cell : cells_) {
                    // Erased cells take the pen's current background, and the cursor does not
                    // move.
                    cell = TermCell{};
                    cell.background = pen_.background;
                }
            } else if (!is_private && final_byte == 'm') {
                sgr(params);
            } else {
                ++bad_sequences;
            }
            continue;
        }
        if (b == '\a') {
            ++bells;
            ++i;
            continue;
        }
        if (b == '\n') {
            line_feed();
            ++i;
            continue;
        }
        if (b == '\r') {
            cursor_column = 0;
            pending_wrap_ = false;
            ++i;
            continue;
        }
        if (b < 0x20 || b == 0x7f) {
            ++bad_sequences;
            ++i;
            continue;
        }
        // The lead byte gives the length of the UTF-8 character, so one glyph fills one cell
        // whatever its byte count; substr shortens a character cut off by the end of the input.
        size_t length = b < 0x80 ? 1 : b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : 2;
        put(std::string(bytes.substr(i, length)));
        i += length;
    }
}

void TerminalModel::feed_capture(std::string_view capture) {
    int row = 0;
    size_t start = 0;
    while (start < capture.size() && row < rows_) {
        size_t end = capture.find('\n', start);
        if (end == std::string_view::npos) end = capture.size();
        cursor_row = row;
        cursor_column = 0;
        pending_wrap_ = false;
        // Each captured line belongs to one row, so wrapping is off while it is fed: a line too
        // long overwrites its last cell instead of spilling into the next row. The pen carries
        // over from line to line.
        bool wrap = autowrap;
        autowrap = false;
        feed(capture.substr(start, end - start));
        autowrap = wrap;
        start = end + 1;
        ++row;
    }
}

TermColour expected_colour(int pc_colour, bool truecolor) {
    // The PC numbering has blue as 1 and red as 4, the terminal's the other way round, so PC
    // colour 1 maps to 4 and 9 to 12.
    static constexpr unsigned ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    static constexpr unsigned vga[16] = {
        0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
        0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff,
    };
    // The mask drops the blink bit: foreground 20 is looked up as colour 4, and
    // compare_with_screen checks its blinking separately.
    if (truecolor) return {TermColour::rgb, vga[pc_colour & 15]};
    return {TermColour::indexed, ansi[pc_colour & 15]};
}

std::string compare_with_screen(const TerminalModel& model, const Screen& screen, bool truecolor) {
    std::string report;
    // Only the area that both the model and the screen have is compared; an empty report means
    // that it matched.
    int rows = std::min(model.rows(), screen_rows);
    int columns = std::min(model.columns(), screen_columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const Cell& want = screen.cells[r][c];
            const TermCell& got = model.at(r, c);
            std::string where =
                "row " + std::to_string(r + 1) + " column " + std::to_string(c + 1) + ": ";
            if (got.glyph != cp437_utf8(want.glyph))
                report +=
                    where + "glyph " + got.glyph + " for code " + std::to_string(want.glyph) + "\n";
            if (got.foreground != expected_colour(want.foreground, truecolor) ||
                got.background != expected_colour(want.background, truecolor))
                report += where + "colours differ from " + std::to_string(want.foreground) +
                          " on " + std::to_string(want.background) + "\n";
            if (got.blink != (want.foreground >= 16)) report += where + "blinking differs\n";
            // Ends the report soon after 2000 characters, so that a wholly wrong screen does not
            // flood the test's output.
            if (report.size() > 2000) return report;
        }
    return report;
}
