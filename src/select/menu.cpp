#include <utility>
#include <vector>

#include "console/banner.h"
#include "console/console.h"
#include "console/panels.h"
#include "select/listing.h"
#include "select/select.h"
#include "state/endings.h"
#include "text/files.h"
#include "text/scratch_lock.h"

namespace {

// The screen has room for four columns of fifteen entries; a longer listing
// is shown a page of sixty at a time.
constexpr int page_size = 60;
// The highest number an answer can name.
constexpr int most_entries = 32767;

struct Place {
    int row = 0;
    int column = 0;
};

void blank_row(int row) {
    console_locate(row, 1);
    console_write(text_spaces(80));
}

// What the listing shows: entry k (from 1) is named names[k] and stands at
// places[k].
struct Entries {
    std::vector<Text> names;
    std::vector<Place> places;
    std::vector<ListedFile> files; // what the listed names stand for
};

void show_entries(const Entries& entries, int first, int last) {
    console_colour(10, 0);
    for (int k = first; k <= last; ++k) {
        size_t entry = static_cast<size_t>(k);
        console_locate(entries.places[entry].row, entries.places[entry].column);
        console_write_line(int_to_text(k) + "  " + entries.names[entry]);
    }
}

// The prompt bar on row 22 and the answer typed into its field. Between
// pages an empty answer shows the next page, and the bar says so.
Text ask(bool more_to_come) {
    blank_row(22);
    console_locate(22, 5);
    console_write("Type .htm NUMBER and hit <ENTER> ");
    console_colour(10);
    console_write(more_to_come ? "(ENTER = next page): " : "(ENTER alone quits): ");
    console_colour(11, 5);
    console_write(text_spaces(4));
    console_locate(22, 60);
    Text answer = console_read_line();
    console_colour(14, 1);
    return answer;
}

// An answer that ran past row 22 has written over the rows below, and one
// long enough has scrolled the screen.
bool answer_spilled(const Text& answer) {
    return answer.size() > 21 || screen.row != 23;
}

// Draws the menu screen again after a spilled answer.
void redraw(const Entries& entries, int first, int last, bool more_to_come) {
    statement(610);
    show_banner();
    console_colour(14, 0);
    for (int row = 7; row <= 23; ++row)
        blank_row(row);
    show_entries(entries, first, last);
    statement(614);
    show_menu_footer(2);
    if (!more_to_come) {
        console_colour(14, 0);
        blank_row(24);
    }
    console_colour(14, 1);
    statement(620);
}

// The entry an answer names, 0 when it names none. A number outside the
// range of entry numbers (40000, 1E400) or with a type mark that does not
// fit it (7.5%) is a typing slip like any other number that names no entry,
// so the conversion's overflow and type errors bring the prompt back here
// instead of ending the run.
int answer_choice(const Text& answer, int highest) {
    Integer choice = 0;
    try {
        choice = round_to_int(text_to_number(answer));
    } catch (const RunError& error) {
        if (error.code != 6 && error.code != 13) throw;
        return 0;
    }
    return choice >= 1 && choice <= highest ? choice : 0;
}

// The chosen entry's file is the one the listing showed: fixed then, so a
// document added or renamed while the prompt waited cannot change which file
// an alias means.
MenuChoice accept(Entries& entries, int choice) {
    statement(630);
    blank_row(24);
    MenuChoice chosen;
    chosen.name = entries.names[static_cast<size_t>(choice)];
    for (const ListedFile& listed : entries.files) {
        if (listed.name == chosen.name) {
            chosen.file = listed.file;
            break;
        }
    }
    chosen.listed = std::move(entries.names);
    return chosen;
}

} // namespace

std::variant<MenuChoice, ClosingEnding> choose_from_menu(OwnListing& own_listing) {
    // Is there any document at all? The listing file is shared with other
    // runs in the directory: it is locked from its writing until it has been
    // read back, never while the user is asked.
    StatementScope scope(600);
    bool found = false;
    Text line;
    {
        ScratchLock lock;
        run_command("dir > dir.lst", own_listing);
        FileHandle listing = file_open_read("dir.lst");
        while (!file_at_end(listing)) {
            file_read_line(listing, line);
            if (listing_shows_document(line)) found = true;
        }
        file_close(listing);
    }
    if (!found) {
        console_locate(8, 11);
        play_chime(0.1);
        console_write_line("   No .htm files were found in this directory.");
        console_pause(2);
        return ClosingEnding{outcome_error};
    }
    int count = 0;
    Entries entries;
    entries.names.assign(1, Text());
    entries.places.resize(1);
    {
        ScratchLock lock;
        entries.files = run_command("dir *.htm > dir.lst", own_listing);
        int row = 1;
        int column = 1;
        show_menu_footer(1);
        console_colour(10);

        // Read the documents' names, and where each stands on its page.
        statement(610);
        FileHandle listing = file_open_read("dir.lst");
        while (!file_at_end(listing)) {
            file_read_line(listing, line);
            ++row;
            if (!listing_line_is_entry(row, line)) continue;
            if (count == most_entries) break;
            ++count;
            int place = (count - 1) % page_size + 1;
            if (place == 1 && count > 1) {
                row = 7;
                column = 1;
            } else if (place == 16 || place == 31 || place == 46) {
                row = 7;
                column = 1 + (place - 1) / 15 * 20;
            }
            entries.names.push_back(listing_entry_name(line));
            entries.places.push_back({row, column});
        }
        file_close(listing);
    }

    // Every page but the last waits for a choice or for an empty answer. The
    // number of any listed document is taken on any page, so a script that
    // knows the number need not answer page by page.
    int first = 1;
    while (count - first >= page_size) {
        int last = first + page_size - 1;
        show_entries(entries, first, last);
        statement(614);
        show_menu_footer(2);
        console_colour(14, 1);
        statement(620);
        for (;;) {
            Text answer = ask(true);
            if (answer == "q") return ClosingEnding{outcome_quit};
            if (answer.empty()) break;
            int choice = answer_choice(answer, count);
            if (choice > 0) return accept(entries, choice);
            if (answer_spilled(answer)) redraw(entries, first, last, true);
        }
        statement(610);
        console_colour(14, 0);
        for (int r = 7; r <= 23; ++r)
            blank_row(r);
        first = last + 1;
    }
    show_entries(entries, first, count);

    // The last page: the prompt.
    statement(614);
    show_menu_footer(2);
    console_colour(14, 0);
    blank_row(24);
    console_colour(14, 1);
    blank_row(22);
    statement(620);
    for (;;) {
        Text answer = ask(false);
        if (answer.empty() || answer == "q") return ClosingEnding{outcome_quit};
        int choice = answer_choice(answer, count);
        if (choice > 0) return accept(entries, choice);
        if (answer_spilled(answer)) redraw(entries, first, count, false);
    }
}
