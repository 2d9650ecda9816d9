#include "console/banner.h"

#include "console/console.h"
#include "text/version.h"

namespace {

// The logo: VELDO in block letters of full (219), lower half (220) and upper
// half (223) blocks, three columns a letter with one blank column after each.
// Each row packs two pixel rows, so a letter is three pixels wide and eight
// high.
constexpr const char* logo[4] = {
    "   \xDB \xDB \xDB\xDF\xDF \xDB   \xDB\xDF\xDC \xDB\xDF\xDB ",
    "   \xDB \xDB \xDB\xDC\xDC \xDB   \xDB \xDB \xDB \xDB ",
    "   \xDB \xDB \xDB   \xDB   \xDB \xDB \xDB \xDB ",
    "   \xDF\xDC\xDF \xDB\xDC\xDC \xDB\xDC\xDC \xDB\xDC\xDF \xDB\xDC\xDB ",
};

} // namespace

void show_banner() {
    StatementScope scope(400);
    console_colour(10, 0);
    console_clear();
    console_write_line("");
    console_write_line(logo[0]);
    console_colour(10);
    console_write_line(logo[1]);
    console_colour(11);
    console_write_line(logo[2]);
    console_colour(13);
    console_write_line(logo[3]);
    console_colour(9);
    console_write_line(text_repeat(78, 205));
    // The version label stands right of the last logo row; its line end
    // leaves the cursor at the start of row 6.
    console_colour(9);
    console_locate(5, 62);
    console_write(" Version ");
    console_colour(5);
    console_write_line(program_version);
    console_colour(14, 0);
}

void play_chime(double ticks) {
    StatementScope scope(800);
    for (int f = 430; f <= 700; f += 30) {
        speaker_tone(8 * f, ticks);
        speaker_tone(10 * f, ticks);
    }
}
