// The program's screens on the virtual console: banner and chime, closing
// screen, error-condition box, selection footer and error screen, with their
// pauses, tones and exit statuses.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <type_traits>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <vector>

#include "console/banner.h"
#include "console/cp437.h"
#include "console/panels.h"
#include "console/plain_display.h"
#include "run/run.h"
#include "state/endings.h"
#include "support/case_name.h"
#include "support/fake_devices.h"
#include "support/run_step.h"

namespace {

// Length of one timer tick in seconds. Clock times are divided by it to give ticks: 5 seconds are
// 91 ticks, and a pause of 55 ticks lasts about 3.02 seconds.
constexpr double tick = 1 / 18.2;

// Keeps a copy of the screen, and the time, at every moment the user could
// read it; can fail the first `failing` of them as a broken console would.
class RecordingDisplay : public Display {
  public:
    // The screen is held by value, so what the program draws afterwards does not change a recorded
    // moment.
    struct Moment {
        Screen screen;
        double at;
    };
    // The clock is kept by reference and must outlive the display.
    explicit RecordingDisplay(VirtualClock& clock) : clock_(clock) {}
    std::vector<Moment> moments;
    // Counts down by one with each failed show; at zero, showing works again.
    int failing = 0;
    // The moment is stored before the error is raised, so a failed show still counts in `moments`.
    // Tests that make the console fail rely on this to count the attempts.
    void show(const Screen& screen) override {
        moments.push_back({screen, clock_.now()});
        if (failing > 0) {
            --failing;
            raise_error(5);
        }
    }

  private:
    VirtualClock& clock_;
};

// Columns from..to (inclusive) in one foreground and background.
struct Colours {
    int from, to, fg, bg;
    // Compares all four numbers, so two lists of runs are equal only if the colours and the column
    // limits both match.
    bool operator==(const Colours&) const = default;
};
// Lets a failed comparison print a run in short form: columns 1 to 80 in colour 10 on 0 print as
// 1-80:10/0.
void PrintTo(const Colours& c, std::ostream* os) {
    *os << c.from << "-" << c.to << ":" << c.fg << "/" << c.bg;
}

// A row as the user reads it: UTF-8, trailing blanks removed.
std::string text_of(const Screen& s, int row) {
    // Blanks are trimmed on the cells, before the conversion, because a glyph can take several
    // bytes in UTF-8. For the same reason the size of the result is not a count of columns. A
    // blank row brings `end` down to 0 and gives an empty string.
    std::string text;
    int end = screen_columns;
    while (end > 0 && s.at(row, end).glyph == ' ')
        --end;
    for (int c = 1; c <= end; ++c)
        text += cp437_utf8(s.at(row, c).glyph);
    return text;
}

// A row's colours as runs of equal cells.
std::vector<Colours> colours_of(const Screen& s, int row) {
    // The runs cover the row without gaps: the first starts in column 1, the last ends in column
    // 80, and neighbours differ in at least one colour. Blank cells count too, so a row that reads
    // as empty still has its colours checked.
    std::vector<Colours> runs;
    for (int c = 1; c <= screen_columns; ++c) {
        const Cell& cell = s.at(row, c);
        if (!runs.empty() && runs.back().fg == cell.foreground && runs.back().bg == cell.background)
            runs.back().to = c;
        else
            runs.push_back({c, c, cell.foreground, cell.background});
    }
    return runs;
}

// `n` must not be negative: the cast would turn it into a huge size and the string constructor
// would throw.
std::string spaces(int n) {
    return std::string(static_cast<size_t>(n), ' ');
}

// Takes a string and not a char, because a box-drawing glyph is several bytes long in UTF-8.
std::string repeat(const char* glyph, int n) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += glyph;
    return text;
}

// Runs `step` to the end of the program (through the closing screen for an
// ending it returns) and gives the exit status.
template <class Step> int status_of(Step step) {
    // ProgramEnd is the one exception caught here. Anything else a step throws passes through, and
    // the test framework reports it.
    try {
        // A step that returns nothing has to end the program by itself. One that returns an ending
        // is handed to run_step, which carries it through. The choice is made at compile time,
        // from the step's return type.
        if constexpr (std::is_void_v<decltype(step())>)
            step();
        else
            run_step(step);
    } catch (const ProgramEnd& end) {
        return end.status;
    }
    // Reached when the step came back without a ProgramEnd. The failure is recorded here, so the
    // test fails whatever status it expected.
    ADD_FAILURE() << "the program did not end";
    return -1;
}

// Base of the screen tests. Each runs the program's own screen code against a virtual clock,
// keyboard and speaker, then compares the recorded moments, the sounded tones and the final state
// of `screen`.
class Screens : public ::testing::Test {
  protected:
    // Declared before `display`, which takes a reference to its clock: members are built in the
    // order of declaration.
    VirtualConsole console;
    RecordingDisplay display{console.clock};

    // Also called from inside a test, to start a new case with empty records. It does not touch
    // the clock, which does no harm because the tests compare differences of time, not absolute
    // times.
    void SetUp() override {
        display.moments.clear();
        console.speaker.events.clear();
        // Starts from the devices now in use and replaces the display alone, so the virtual clock,
        // keyboard and speaker stay connected.
        Devices devices = console_devices();
        devices.display = &display;
        console_use(devices);
    }

    // The frequencies sounded, silences left out, and when each started.
    std::vector<int> tones() const {
        std::vector<int> hertz;
        for (auto& e : console.speaker.events)
            if (e.hertz) hertz.push_back(e.hertz);
        return hertz;
    }
    // Uses the same filter as tones(), so index i means the same tone in both lists.
    std::vector<double> tone_times() const {
        std::vector<double> at;
        for (auto& e : console.speaker.events)
            if (e.hertz) at.push_back(e.at);
        return at;
    }
    // The length in ticks of each pause: from the moment it showed the
    // screen to the next moment or tone.
    std::vector<double> pauses_in_ticks() const {
        // A pause has no record of its own, so its length is worked out from what came next. If
        // the screen was shown at 2.0 seconds and a tone began at 3.0, the pause was 18.2 ticks,
        // even when the next moment came later still.
        std::vector<double> starts;
        for (auto& m : display.moments)
            starts.push_back(m.at);
        std::vector<double> lengths;
        auto times = tone_times();
        for (size_t i = 0; i < starts.size(); ++i) {
            // The last moment has no successor, so a later tone must close it. Without one the
            // length stays enormous and the comparison in expect_pauses fails.
            double end = i + 1 < starts.size() ? starts[i + 1] : 1e300;
            for (double t : times)
                if (t > starts[i] && t < end) {
                    // The first tone inside the interval is the one wanted, which relies on the
                    // events being in order of time.
                    end = t;
                    break;
                }
            lengths.push_back((end - starts[i]) / tick);
        }
        return lengths;
    }
    // The expected melody: f runs from 430 to 700 in steps of 30, ten values with two tones each,
    // so twenty tones. It begins 3440, 4300 and ends 5600, 7000.
    std::vector<int> chime() const {
        std::vector<int> hertz;
        for (int f = 430; f <= 700; f += 30) {
            hertz.push_back(8 * f);
            hertz.push_back(10 * f);
        }
        return hertz;
    }
};

// The sizes are asserted first so that the loop cannot read past the end of `actual`. A failed
// assertion leaves only this helper; the calling test goes on.
void expect_pauses(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-6) << "pause " << i + 1;
}

// Screen rows 2 to 5, each 22 columns wide: three blanks, then five letters of three columns with
// a blank between them. Each line ends in a solid glyph, so it can be compared directly with the
// trimmed text of a row.
const char* const logo[4] = {
    "   █ █ █▀▀ █   █▀▄ █▀█",
    "   █ █ █▄▄ █   █ █ █ █",
    "   █ █ █   █   █ █ █ █",
    "   ▀▄▀ █▄▄ █▄▄ █▄▀ █▄█",
};

// Rows 1 to 6 as the banner leaves them.
void expect_banner(const Screen& s) {
    // An empty text says nothing about colour, so the colours of the blank row are checked
    // separately.
    EXPECT_EQ(text_of(s, 1), "");
    EXPECT_EQ(colours_of(s, 1), (std::vector<Colours>{{1, 80, 10, 0}}));
    for (int row = 2; row <= 4; ++row)
        EXPECT_EQ(text_of(s, row), logo[row - 2]);
    // The logo ends in column 22 and 39 blanks bring the row to column 61. The version text then
    // takes columns 62 to 73, which are the two short colour runs expected for this row below: 62
    // to 70 for the word with its blanks, 71 to 73 for the number.
    EXPECT_EQ(text_of(s, 5), logo[3] + spaces(39) + " Version 3.0");
    EXPECT_EQ(text_of(s, 6), repeat("═", 78));
    EXPECT_EQ(colours_of(s, 2), (std::vector<Colours>{{1, 80, 10, 0}}));
    EXPECT_EQ(colours_of(s, 3), (std::vector<Colours>{{1, 80, 10, 0}}));
    // The run goes one column past the logo's last glyph, to the blank in column 23.
    EXPECT_EQ(colours_of(s, 4), (std::vector<Colours>{{1, 23, 11, 0}, {24, 80, 10, 0}}));
    EXPECT_EQ(
        colours_of(s, 5),
        (std::vector<Colours>{
            {1, 23, 13, 0}, {24, 61, 10, 0}, {62, 70, 9, 0}, {71, 73, 5, 0}, {74, 80, 10, 0}}));
    // The double line stops at column 78; the last two cells keep the colour of the cleared
    // screen.
    EXPECT_EQ(colours_of(s, 6), (std::vector<Colours>{{1, 78, 9, 0}, {79, 80, 10, 0}}));
}

TEST_F(Screens, BannerDrawsTheSameRowsEveryTime) {
    // Odd colours and stray text come first, so the test fails if the banner relies on a screen
    // that is already clear.
    console_colour(12, 3);
    console_locate(20, 5);
    console_write("left over");
    show_banner();
    expect_banner(screen);
    for (int row = 7; row <= 25; ++row)
        EXPECT_EQ(text_of(screen, row), "");
    EXPECT_EQ(screen.row, 6);
    EXPECT_EQ(screen.column, 1);
    // Copied before the next write, which overwrites the first cell of the double line. The second
    // banner must therefore restore that cell to match.
    Screen first = screen;
    console_write("x"); // the banner leaves yellow on black
    EXPECT_EQ(fg_at(6, 1), 14);
    EXPECT_EQ(bg_at(6, 1), 0);

    show_banner();
    // Compares glyph and colours of all 2000 cells and stops at the first difference, so that one
    // fault does not print a flood of failures.
    for (int row = 1; row <= 25; ++row)
        for (int c = 1; c <= screen_columns; ++c)
            ASSERT_EQ(screen.at(row, c), first.at(row, c)) << row << "," << c;
}

TEST_F(Screens, LogoSpellsFiveLettersInBlockGlyphs) {
    show_banner();
    for (int row = 2; row <= 5; ++row)
        for (int c = 1; c <= 23; ++c) {
            // Tested as the raw code page 437 value: 219 is the full block, 220 the lower half and
            // 223 the upper half.
            int glyph = screen.at(row, c).glyph;
            // Blank columns are 1 to 3 and then 7, 11, 15, 19 and 23, which leaves five letters of
            // three columns each.
            bool gap = c <= 3 || (c - 3) % 4 == 0;
            if (gap)
                EXPECT_EQ(glyph, ' ') << row << "," << c;
            else
                EXPECT_TRUE(glyph == ' ' || glyph == 219 || glyph == 220 || glyph == 223)
                    << row << "," << c;
        }
}

TEST_F(Screens, ChimePlaysTwentyTonesBackToBack) {
    play_chime(0.3);
    EXPECT_EQ(tones(), chime());
    auto at = tone_times();
    // Each start must follow the one before by exactly one tone length, so a silence between two
    // tones would fail. The length of the last tone is not covered, as no tone starts after it.
    for (size_t i = 1; i < at.size(); ++i)
        EXPECT_NEAR((at[i] - at[i - 1]) / tick, 0.3, 1e-9);
}

// One way a run can end and what the user should then see. `row` is where the message stands,
// `pause` is in ticks, and `chimes` tells whether the twenty-tone chime is expected between the
// two 2000 hertz tones.
struct Closing {
    Integer outcome;
    int row;
    std::string text;
    std::vector<Colours> colours;
    bool chimes;
    double pause;
    int status;
};

class ClosingScreen : public Screens, public ::testing::WithParamInterface<Closing> {};

TEST_P(ClosingScreen, ShowsTheMessageThenAnEmptyScreen) {
    const Closing& c = GetParam();
    OwnListing listing;
    // finish_run does not return to the caller; it leaves by ProgramEnd, whose status is compared
    // here.
    EXPECT_EQ(status_of([&] { finish_run(c.outcome, listing); }), c.status);

    // Exactly one moment: the message is shown once, and the emptied screen that follows is
    // checked on `screen` instead.
    ASSERT_EQ(display.moments.size(), 1u);
    const Screen& shown = display.moments[0].screen;
    expect_banner(shown);
    EXPECT_EQ(text_of(shown, c.row), c.text);
    EXPECT_EQ(colours_of(shown, c.row), c.colours);
    expect_pauses(pauses_in_ticks(), {c.pause});

    // A quiet ending has two tones, one with the chime has twenty-two.
    std::vector<int> expected{2000};
    if (c.chimes)
        for (int hertz : chime())
            expected.push_back(hertz);
    expected.push_back(2000);
    EXPECT_EQ(tones(), expected);

    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(text_of(screen, row), "");
        EXPECT_EQ(colours_of(screen, row), (std::vector<Colours>{{1, 80, 7, 0}}));
    }
    EXPECT_EQ(screen.row, 1);
    EXPECT_EQ(screen.column, 1);
}

// Supplies the names of the generated tests as well as the failure text. outcome_error has no case
// of its own and falls to the default.
const char* outcome_name(Integer outcome) {
    switch (outcome) {
    case outcome_completed: return "completed";
    case outcome_error_noted: return "error noted";
    case outcome_quit: return "quit";
    default: return "error";
    }
}

void PrintTo(const Closing& c, std::ostream* out) {
    *out << outcome_name(c.outcome) << ", on row " << c.row;
}

// A completed run puts its message on row 16 for about one second, coloured only as far as the
// text: 8 blanks and 59 characters end in column 67. The other three outcomes fill all of row 22
// with background 1, chime, and stay for about three seconds.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ClosingScreen,
    ::testing::Values(
        Closing{outcome_completed,
                16,
                spaces(8) + " Processing Successfully Completed: Thanks for Using VELDO!",
                {{1, 8, 10, 0}, {9, 67, 14, 0}, {68, 80, 10, 0}},
                false,
                18,
                exit_converted},
        Closing{outcome_error_noted,
                22,
                spaces(27) + "Error Noted: Leaving VELDO...",
                {{1, 80, 14, 1}},
                true,
                55,
                exit_failed},
        Closing{outcome_quit,
                22,
                spaces(27) + "Quit Selected: Leaving VELDO...",
                {{1, 80, 14, 1}},
                true,
                55,
                exit_quit},
        Closing{outcome_error,
                22,
                spaces(9) + " Processing Not Completed Due To Error or No File Selected",
                {{1, 80, 14, 1}},
                true,
                55,
                exit_failed}),
    [](const auto& row) { return case_name(row.index, outcome_name(row.param.outcome)); });

// The error box's frame.
const std::string top_edge = "╓" + repeat("─", 78) + "╖";
// One corner, 78 line glyphs and one corner make the full 80 columns.
const std::string bottom_edge = "╙" + repeat("─", 78) + "╜";
// 56 columns wide. With the frame and a blank before it and 21 blanks after it, the text reaches
// column 79 and the right frame stands in column 80.
const std::string header = "                     *+*+*+*+* ERROR CONDITION *+*+*+*+*";

TEST_F(Screens, ErrorBoxForARefusedArgumentOrAMissingName) {
    struct Case {
        Integer kind;
        std::string text;
        // Screen column of the text's last character. The frame and one blank come before the
        // text, so 65 characters end in column 67.
        int last_column;
    } cases[] = {
        {box_multiple_arguments,
         "   Multiple arguments given: must provide HTML document name only", 67},
        {box_no_filename, "                        * *  No filename chosen * *", 53},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kind);
        // Without this, the moments and tones of the first case would still be there when the
        // second is counted.
        SetUp();
        show_banner();
        // Starts as a value the box must not return, so the later check proves that the assignment
        // ran. It is set inside the step because status_of hands back the exit status alone.
        Integer outcome = outcome_completed;
        EXPECT_EQ(status_of([&] { return ClosingEnding{outcome = show_error_box(k.kind)}; }),
                  exit_failed);
        EXPECT_EQ(outcome, outcome_error);

        ASSERT_EQ(display.moments.size(), 2u); // the box, then the closing message
        const Screen& box = display.moments[0].screen;
        EXPECT_EQ(text_of(box, 17), top_edge);
        EXPECT_EQ(colours_of(box, 17), (std::vector<Colours>{{1, 80, 14, 0}}));
        EXPECT_EQ(text_of(box, 18), "║ " + header + spaces(21) + "║");
        EXPECT_EQ(colours_of(box, 18),
                  (std::vector<Colours>{{1, 1, 14, 0}, {2, 79, 10, 1}, {80, 80, 14, 0}}));
        // The padding runs from the column after the text to column 79. For the first case that is
        // 79 - 67 = 12 blanks, then the frame.
        EXPECT_EQ(text_of(box, 20), "║ " + k.text + spaces(79 - k.last_column) + "║");
        EXPECT_EQ(colours_of(box, 20), (std::vector<Colours>{{1, 1, 14, 0},
                                                             {2, 2, 10, 0},
                                                             {3, k.last_column, 12, 0},
                                                             {k.last_column + 1, 79, 10, 0},
                                                             {80, 80, 14, 0}}));
        for (int row : {19, 21, 22}) {
            EXPECT_EQ(text_of(box, row), "║" + spaces(78) + "║");
            EXPECT_EQ(colours_of(box, row),
                      (std::vector<Colours>{{1, 1, 14, 0}, {2, 79, 10, 0}, {80, 80, 14, 0}}));
        }
        EXPECT_EQ(text_of(box, 23), bottom_edge);
        EXPECT_EQ(colours_of(box, 23), (std::vector<Colours>{{1, 80, 14, 0}}));

        // The chime of the box at 0.3 ticks a tone, five seconds, then the
        // closing screen.
        auto hertz = tones();
        // Guards the slice of twenty and the read of the twenty-first tone below.
        ASSERT_GE(hertz.size(), 21u);
        EXPECT_EQ(std::vector<int>(hertz.begin(), hertz.begin() + 20), chime());
        EXPECT_EQ(hertz[20], 2000);
        EXPECT_NEAR((tone_times()[1] - tone_times()[0]) / tick, 0.3, 1e-9);
        expect_pauses(pauses_in_ticks(), {91, 55});
    }
}

TEST_F(Screens, ErrorBoxForALongLineKeepsTheProgressLine) {
    show_banner();
    // Imitates the progress line of a running conversion: the whole row is coloured first, then
    // the text is put at column 4. Columns 1 to 3 stay blank, so the box can put its frame in
    // column 1 without covering the text.
    console_colour(14, 2);
    console_locate(22, 1);
    console_write(spaces(80));
    console_locate(22, 4);
    console_write("Processing PAGE.HTM...");
    Integer outcome = outcome_completed;
    EXPECT_EQ(status_of([&] { return ClosingEnding{outcome = show_error_box(box_line_too_long)}; }),
              exit_failed);
    // Differs from the other two boxes, which return outcome_error; this value selects the closing
    // message checked at the end.
    EXPECT_EQ(outcome, outcome_error_noted);

    const Screen& box = display.moments.at(0).screen;
    for (int row = 15; row <= 21; ++row) {
        SCOPED_TRACE(row);
        // The two message rows have their text checked below. Their colours belong to the same
        // block as the blank rows, so those are compared for all seven.
        if (row != 17 && row != 18) {
            EXPECT_EQ(text_of(box, row), "");
        }
        EXPECT_EQ(colours_of(box, row), (std::vector<Colours>{{1, 80, 12, 0}}));
    }
    EXPECT_EQ(text_of(box, 17),
              "             * *  Line length of document is more than 900 characters! * *");
    EXPECT_EQ(text_of(box, 18),
              "                 * *  This is not standard for most HTML documents * *");
    // The progress text survives and gains a frame on both sides: 1 + 2 + 22 + 54 + 1 = 80
    // columns, still in the colours it was written in.
    EXPECT_EQ(text_of(box, 22), "║  Processing PAGE.HTM..." + spaces(54) + "║");
    EXPECT_EQ(colours_of(box, 22), (std::vector<Colours>{{1, 80, 14, 2}}));
    EXPECT_EQ(text_of(box, 23), bottom_edge);
    EXPECT_EQ(colours_of(box, 23), (std::vector<Colours>{{1, 80, 14, 2}}));
    // The closing message for an error noted follows.
    EXPECT_EQ(text_of(display.moments.at(1).screen, 22),
              spaces(27) + "Error Noted: Leaving VELDO...");
}

TEST_F(Screens, AKeyEndsOnlyThePauseItIsTypedIn) {
    show_banner();
    // The delay is in seconds, so the first pause should measure 2 / tick = 36.4 ticks instead of
    // 91.
    console.keyboard.type_after("k", 2.0);
    EXPECT_EQ(status_of([] { return ClosingEnding{show_error_box(box_no_filename)}; }),
              exit_failed);
    // The box waits two seconds instead of five; the closing message still
    // gets its three.
    expect_pauses(pauses_in_ticks(), {2 / tick, 55});
}

TEST_F(Screens, FooterFillsRowTwentyFourWithoutScrolling) {
    struct Case {
        Integer mode;
        std::string words;
        // The common part of the line is 47 columns, so a text of 16 more ends in column 63 and
        // one of 20 in column 67.
        int last_column;
    } cases[] = {{1, " To Exit Program", 63}, {2, " To Continue Listing", 67}};
    for (const Case& m : cases) {
        SCOPED_TRACE(m.mode);
        show_banner();
        console_locate(23, 1);
        // A marker: if filling row 24 to its last column scrolled the screen, this text would move
        // to row 22 and the banner would lose its place too.
        console_write("row 23");
        show_menu_footer(m.mode);
        expect_banner(screen);
        EXPECT_EQ(text_of(screen, 23), "row 23");
        EXPECT_EQ(text_of(screen, 24), "    Enter NUMBER of .htm File, OR Press <ENTER>" + m.words);
        EXPECT_EQ(colours_of(screen, 24), (std::vector<Colours>{{1, 39, 14, 1},
                                                                {40, 47, 11, 1},
                                                                {48, m.last_column, 12, 1},
                                                                {m.last_column + 1, 80, 14, 1}}));
        // The row itself has background 1, but the footer leaves background 0 set for whatever is
        // written next.
        EXPECT_EQ(screen.foreground, 12);
        EXPECT_EQ(screen.background, 0);
    }
}

// An error and the screen it should give. The advice starts on row 17, one string to a row, and
// `pauses` lists the waits in ticks in the order they happen.
struct Failure {
    Integer code;
    Integer statement;
    std::vector<std::string> advice;
    int closing_row;
    std::vector<double> pauses;
};

void PrintTo(const Failure& f, std::ostream* out) {
    *out << "error " << f.code << " at " << f.statement;
}

class ErrorScreen : public Screens, public ::testing::WithParamInterface<Failure> {};

TEST_P(ErrorScreen, ShowsCodeStatementAndAdvice) {
    const Failure& f = GetParam();
    EXPECT_EQ(status_of([&] { error_trap(RunError{f.code, f.statement}); }), exit_failed);

    ASSERT_FALSE(display.moments.empty());
    // The last moment is taken because the screen can pause more than once while it is being
    // built; by then all its rows are present.
    const Screen& shown = display.moments.back().screen;
    expect_banner(shown);
    // The number as it is printed, with a blank on each side. The trailing blank is cut for the
    // text comparison, since text_of trims it, but it counts for the colours.
    std::string code = " " + std::to_string(f.code) + " ";
    std::string line = " " + std::to_string(f.statement) + " ";
    EXPECT_EQ(text_of(shown, 13),
              "  An error has occurred! Error number " + code.substr(0, code.size() - 1));
    // The words before the number take 38 columns, so " 53 " with its four characters ends the run
    // in column 42.
    int code_end = 38 + static_cast<int>(code.size());
    EXPECT_EQ(colours_of(shown, 13), (std::vector<Colours>{{1, 2, 10, 0},
                                                           {3, 5, 11, 0},
                                                           {6, 11, 14, 0},
                                                           {12, code_end, 11, 0},
                                                           {code_end + 1, 80, 10, 0}}));
    EXPECT_EQ(text_of(shown, 14), "");
    EXPECT_EQ(text_of(shown, 15), "  Error on or near line " + line.substr(0, line.size() - 1));
    // The same sum with 24 columns of words: " 712 " ends in column 29.
    int line_end = 24 + static_cast<int>(line.size());
    EXPECT_EQ(colours_of(shown, 15),
              (std::vector<Colours>{{1, line_end, 11, 0}, {line_end + 1, 80, 10, 0}}));
    EXPECT_EQ(text_of(shown, 16), "");
    for (size_t i = 0; i < f.advice.size(); ++i) {
        int row = 17 + static_cast<int>(i);
        EXPECT_EQ(text_of(shown, row), f.advice[i]);
        // The size is a column count here because the advice is plain ASCII.
        int end = static_cast<int>(f.advice[i].size());
        EXPECT_EQ(colours_of(shown, row),
                  (std::vector<Colours>{{1, end, 11, 0}, {end + 1, 80, 10, 0}}));
    }
    // The rows between advice and closing line must be empty. For error 53 that is row 20; for
    // error 61, with no advice and the closing line on row 17, the loop does not run.
    for (int row = 17 + static_cast<int>(f.advice.size()); row < f.closing_row; ++row)
        EXPECT_EQ(text_of(shown, row), "");
    EXPECT_EQ(text_of(shown, f.closing_row), "  If appropriate, please inform program author...");
    EXPECT_EQ(colours_of(shown, f.closing_row),
              (std::vector<Colours>{{1, 49, 11, 0}, {50, 80, 10, 0}}));

    expect_pauses(pauses_in_ticks(), f.pauses);
    // The single tone comes after the last pause; pauses_in_ticks needs it to give that pause an
    // end.
    EXPECT_EQ(tones(), std::vector<int>{2000});

    // Read from `screen` after the program ended: the error screen is gone and one line remains,
    // in colour 7 on 0.
    EXPECT_EQ(text_of(screen, 1), "Error in Veldo Program");
    for (int row = 1; row <= 25; ++row) {
        if (row > 1) {
            EXPECT_EQ(text_of(screen, row), "");
        }
        EXPECT_EQ(colours_of(screen, row), (std::vector<Colours>{{1, 80, 7, 0}}));
    }
}

// Error 53 has one pause more than the others, 55 ticks ahead of the common 18 and 146. Errors 55
// and 70 share their advice, and error 61 stands for a code that has none.
INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorScreen,
    ::testing::Values(
        Failure{53,
                712,
                {"  Error 53, 'File Not Found,' is probably due to mis-typed filename, or",
                 "  possibly being called from a different directory or drive.  Check to",
                 "  ensure file is located in current directory, and name is typed right."},
                21,
                {55, 18, 146}},
        Failure{
            5, 500, {"  Error 5, 'Illegal Function Call,' is a programming glitch"}, 19, {18, 146}},
        Failure{55,
                715,
                {"  File to be accessed is already open, or attributes don't permit",
                 "  access:  this condition may happen in a networked environment"},
                20,
                {18, 146}},
        Failure{70,
                740,
                {"  File to be accessed is already open, or attributes don't permit",
                 "  access:  this condition may happen in a networked environment"},
                20,
                {18, 146}},
        Failure{6,
                630,
                {" Resources too low: are you running Windows(tm) with other programs open?"},
                19,
                {18, 146}},
        Failure{61, 744, {}, 17, {18, 146}}),
    [](const auto& row) {
        return case_name(row.index, "error " + std::to_string(row.param.code) + " at " +
                                        std::to_string(row.param.statement));
    });

TEST_F(Screens, AKeyShortensEachErrorScreenPause) {
    // One key after one second cuts the first pause from 55 to 18.2 ticks. It is used up there, so
    // the next two pauses keep their full length.
    console.keyboard.type_after("a", 1.0);
    EXPECT_EQ(status_of([] { error_trap(RunError{53, 712}); }), exit_failed);
    expect_pauses(pauses_in_ticks(), {1 / tick, 18, 146});
}

TEST_F(Screens, AFailureInsideTheTrapEndsWithAOneLineReport) {
    display.failing = 1; // the first pause of the error screen fails
    console.keyboard.type_after("k", 2.0);
    EXPECT_EQ(status_of([] { error_trap(RunError{53, 712}); }), exit_failed);
    // The number is the 5 raised by the recording display, not the 53 the trap was entered with.
    EXPECT_EQ(text_of(screen, 20), "Error 5 (Illegal function call) on or near line 10");
    EXPECT_EQ(text_of(screen, 21), "Hit any key to return to system");
    // It waited for the key, and no further step of the error screen ran.
    ASSERT_EQ(display.moments.size(), 2u);
    // moments[0] is the show that failed and moments[1] the report, so the wait for the key is
    // counted from the second.
    EXPECT_NEAR(console.clock.now() - display.moments[1].at, 2.0, 1e-9);
    // The tone of the error screen follows its pauses, so none may sound once the first pause has
    // failed.
    EXPECT_TRUE(tones().empty());
    // The report is added on rows 20 and 21 without clearing what was drawn before.
    expect_banner(screen);
}

TEST_F(Screens, AConsoleThatKeepsFailingStillEndsTheTrap) {
    // More failures than the trap can use up, so showing the report fails as well. Two moments,
    // one for the error screen and one for the report, prove that it gives up instead of trying
    // again.
    display.failing = 1000;
    EXPECT_EQ(status_of([] { error_trap(RunError{61, 744}); }), exit_failed);
    EXPECT_EQ(display.moments.size(), 2u);
}

} // namespace

namespace {

// The closing screen run in a scratch directory.
class ClosingFiles : public Screens {
  protected:
    std::filesystem::path dir, before;
    void SetUp() override {
        // Needed for the recording display and the empty records; overriding SetUp would otherwise
        // drop them.
        Screens::SetUp();
        // A writable array and not a pointer to a literal, because mkdtemp replaces the six X
        // characters in place.
        char name[] = "/tmp/veldo-closing-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        before = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }
    void TearDown() override {
        // The working directory is changed back first, so that the scratch directory is no longer
        // in use when it is removed.
        std::filesystem::current_path(before);
        std::filesystem::remove_all(dir);
    }
};

TEST_F(ClosingFiles, RemovesTheListingOnlyWhenThisRunWroteIt) {
    // The second case is the one where a file must go. The first protects a listing that was there
    // but not written by this run, and the last two check that an absent file causes no trouble.
    struct Case {
        bool listing_there, wrote_listing, listing_stays;
    } cases[] = {
        {true, false, true}, {true, true, false}, {false, true, false}, {false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.listing_there << c.wrote_listing);
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before finish_run looks for it.
        if (c.listing_there) std::ofstream("dir.lst") << "the user's own\r\n";
        OwnListing listing;
        if (c.wrote_listing) listing.written(dir.string());
        EXPECT_EQ(status_of([&] { finish_run(outcome_completed, listing); }), exit_converted);
        EXPECT_EQ(std::filesystem::exists("dir.lst"), c.listing_stays);
        // Clears the way for the next case; removing a file that is not there is no error.
        std::filesystem::remove("dir.lst");
    }
}

} // namespace

namespace {

TEST(PlainErrorScreen, PrintsEveryRowAScriptNeeds) {
    VirtualConsole console(true);
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // Both descriptors are the same temporary file, so everything the display prints ends up in
    // one place.
    PlainDisplay plain(fileno(out), fileno(out));
    Devices devices = console_devices();
    devices.display = &plain;
    console_use(devices);

    EXPECT_EQ(status_of([] { error_trap(RunError{53, 712}); }), exit_failed);
    // Called before the file is read back, so that what the console does at its finish is part of
    // the output.
    console_finish();

    std::string printed;
    // The display wrote through the descriptor, which shares its position with the stream, so
    // reading has to go back to the start.
    std::rewind(out);
    // `c` is an int so that EOF stays distinct from every byte value.
    for (int c; (c = std::fgetc(out)) != EOF;)
        printed += static_cast<char>(c);
    std::fclose(out);
    // Each text begins and ends with a line break, so it must fill a whole printed line, with no
    // trailing blanks.
    for (const char* line :
         {"\n  An error has occurred! Error number  53\n", "\n  Error on or near line  712\n",
          "\n  ensure file is located in current directory, and name is typed right.\n",
          "\n  If appropriate, please inform program author...\n", "\nError in Veldo Program\n"})
        EXPECT_NE(printed.find(line), std::string::npos) << line << "\nin:\n" << printed;
    EXPECT_EQ(printed.find('\x1b'), std::string::npos);
}

} // namespace
