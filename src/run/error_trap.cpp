#include "console/banner.h"
#include "console/console.h"
#include "run/run.h"
#include "state/endings.h"

namespace {

// Long enough to count as waiting for a key.
constexpr double wait_for_key_seconds = 1e9;

// The advice shown for a few common codes, and whether the user gets extra
// time to read it.
struct Advice {
    const char* lines[3];
    bool long_read;
};

const Advice* advice_for(int code) {
    static constexpr Advice illegal_call = {
        {"  Error 5, 'Illegal Function Call,' is a programming glitch"}, false};
    static constexpr Advice not_found = {
        {"  Error 53, 'File Not Found,' is probably due to mis-typed filename, or",
         "  possibly being called from a different directory or drive.  Check to",
         "  ensure file is located in current directory, and name is typed right."},
        true};
    static constexpr Advice no_access = {
        {"  File to be accessed is already open, or attributes don't permit",
         "  access:  this condition may happen in a networked environment"},
        false};
    static constexpr Advice low_resources = {
        {" Resources too low: are you running Windows(tm) with other programs open?"}, false};
    switch (code) {
    case 5: return &illegal_call;
    case 53: return &not_found;
    case 55:
    case 70: return &no_access;
    case 6:
    case 7: return &low_resources;
    default: return nullptr;
    }
}

void show_error_screen(const RunError& error) {
    statement(10);
    show_banner();
    console_colour(11);
    console_locate(13, 3);
    console_write("An ");
    console_colour(14);
    console_write("error ");
    console_colour(11);
    console_write("has occurred! Error number ");
    console_write_number(error.code);
    console_write_line("");
    console_write("  Error on or near line ");
    console_write_number(error.statement);

    if (const Advice* advice = advice_for(error.code)) {
        console_write_line("");
        for (const char* line : advice->lines)
            if (line) console_write_line(line);
        if (advice->long_read) console_pause(3);
    }
    console_pause(1);
    console_write_line("");
    console_write_line("  If appropriate, please inform program author...");
    console_pause(8);
    speaker_tone(2000, 0.06);

    console_colour(7, 0);
    console_clear();
    console_write_line("Error in Veldo Program");
}

// A failure while the error screen was being shown: no second screen, only a
// line saying what failed, and a key to end.
[[noreturn]] void report_second_error(const RunError& error) {
    try {
        Text report = "Error " + std::to_string(error.code);
        if (*error_name(error.code)) report += " (" + Text(error_name(error.code)) + ")";
        report += " on or near line " + std::to_string(error.statement);
        console_write_line(report);
        console_write_line("Hit any key to return to system");
        console_pause(wait_for_key_seconds);
    } catch (const RunError&) {
        // The console itself is failing: nothing more can be shown.
    }
    end_program(exit_failed);
}

} // namespace

void error_trap(const RunError& error) {
    try {
        show_error_screen(error);
    } catch (const RunError& second) {
        report_second_error(second);
    }
    end_program(exit_failed);
}
