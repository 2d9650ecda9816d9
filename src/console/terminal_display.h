// Terminal mode: the screen shown on the user's terminal, in its top-left
// 80x25 corner. The display keeps what the terminal shows and sends only the
// cells that differ, moving the cursor and changing colours only where
// needed, as one write per frame. A terminal too small for the screen shows
// a notice asking for a larger window instead, while the run goes on.
#pragma once

#include <string>

#include "console/devices.h"

class TerminalDisplay : public Display {
  public:
    // `truecolor`: the terminal takes 24-bit colours, so the exact VGA
    // palette is used; otherwise the 16 colours of SGR.
    TerminalDisplay(int fd, Clock& clock, bool truecolor);
    void show(const Screen& screen) override;
    // Sends a frame when the last one is at least a thirtieth of a second
    // old, so that fast drawing costs next to nothing.
    bool show_at_own_pace(const Screen& screen) override;
    void flush(const Screen& drawn) override { frame(drawn); }
    void beep() override;
    // The terminal now has this size: the next frame draws everything again.
    // Below 80x24 (row 25 holds nothing the user needs) that is the notice,
    // wrapped to the terminal's width, until the terminal grows or the run
    // ends.
    void resize(int rows, int columns);
    // The run is over: from now on the screen is drawn as far as it fits,
    // never the notice, so that the last screen stays on the terminal at any
    // size.
    void finish() { finished_ = true; }
    // False once the terminal has gone (a write failed): nothing more is sent.
    bool alive() const { return alive_; }

    static constexpr double frame_interval = 1.0 / 30;
    static constexpr int least_rows = screen_rows - 1;
    static constexpr int least_columns = screen_columns;

  private:
    void frame(const Screen& screen);
    void show_notice();
    void move_to(int row, int column);
    void send();

    int fd_;
    Clock& clock_;
    std::string sgr_[32 * 8]; // the SGR sequence of each foreground/background pair
    Cell shown_[screen_rows][screen_columns];
    bool whole_ = true; // the terminal's contents are unknown: draw everything
    bool sized_ = false;
    bool notice_shown_ = false; // the terminal shows the notice, not shown_
    bool finished_ = false;
    int rows_ = screen_rows;
    int columns_ = screen_columns;
    int cursor_row_ = -1; // where the terminal's cursor is (from 0), -1 unknown
    int cursor_column_ = -1;
    int attributes_ = -1; // index into sgr_ of the terminal's attributes, -1 unknown
    double last_frame_ = -1e300;
    bool alive_ = true;
    std::string out_;
};
