// A small model of a terminal for tests: it takes the bytes a program sends
// (cursor moves, SGR colours, clearing, line wrap on and off, UTF-8 text) and
// keeps the cells they leave, so that what a display sends can be compared
// with the screen it was meant to show.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"

// A colour as the terminal knows it: the default, one of 256 indexed
// colours, or a 24-bit colour.
struct TermColour {
    enum Kind { standard, indexed, rgb } kind = standard;
    unsigned value = 0;
    bool operator==(const TermColour&) const = default;
};

struct TermCell {
    std::string glyph = " "; // UTF-8
    TermColour foreground, background;
    bool blink = false;
    bool written = false;
    bool operator==(const TermCell&) const = default;
};

class TerminalModel {
  public:
    TerminalModel(int rows = screen_rows, int columns = screen_columns);
    void feed(std::string_view bytes);
    // The text of `capture-pane -p -e -N`: one line per row, SGR state
    // carried from line to line.
    void feed_capture(std::string_view capture);

    const TermCell& at(int row, int column) const {
        return cells_[static_cast<size_t>(row * columns_ + column)];
    }
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    int cursor_row = 0; // from 0
    int cursor_column = 0;
    bool autowrap = true;
    bool cursor_visible = true;
    int bells = 0;
    int scrolls = 0;       // lines that went off the top
    int bad_sequences = 0; // sequences the model does not know
    int text_wrapped = 0;  // characters written past the last column with wrap on

  private:
    void sgr(const std::vector<int>& params);
    void put(std::string glyph);
    void line_feed();

    int rows_, columns_;
    std::vector<TermCell> cells_;
    TermCell pen_;
    bool pending_wrap_ = false;
};

// The colours a PC colour number is expected to show as: 16-colour SGR, or
// the VGA palette in 24-bit colour.
TermColour expected_colour(int pc_colour, bool truecolor);

// Every difference between the model's top-left cells and the screen
// (glyphs, colours, blinking), as readable lines; empty when they agree.
std::string compare_with_screen(const TerminalModel& model, const Screen& screen, bool truecolor);
