// The listing file dir.lst: a directory listing in the layout of the DOS
// directory command, written in-process and read back by the document menu.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "state/own_listing.h"
#include "text/names.h"
#include "text/text.h"

// The file of each entry listed: the name the menu reads from its line
// (base name, ".", extension), and the entry's path on disk.
struct ListedFile {
    Text name;
    std::string file;
};

// Runs one of the two listing command lines the menu knows, "dir > dir.lst"
// (every visible entry of the current directory) and "dir *.htm > dir.lst"
// (the entries whose name or alias has the extension HTM), writing the
// listing to dir.lst through the file primitives. No shell is involved. Any
// other command line, and one longer than 124 characters, raises 5. It
// gives the files it listed, so that a choice opens the very file that was
// shown, whatever the directory holds by then, and records the listing file
// in `listing`.
std::vector<ListedFile> run_command(std::string_view command_line, OwnListing& listing);

// What the header and the summary say about the volume of the directory.
struct ListingVolume {
    unsigned long serial = 0;
    unsigned long long free_bytes = 0;
};

// The lines of a listing of `entries` (in the order given) of `directory`:
// five header lines, one line per entry, then summary lines that begin with
// spaces. With `documents_only` only entries with the extension HTM are
// listed. An entry is listed under its alias when it has one; an entry whose
// listed name would not open that very entry (no alias although the name
// cannot stand in eight-dot-three form, or a name that another entry also
// answers to) is left out.
// When `listed` is given, it gets each entry listed: the name the menu reads
// from its line, and the entry's name on disk.
std::vector<Text> format_listing(std::string_view directory, const ListingVolume& volume,
                                 const std::vector<DirectoryEntry>& entries, bool documents_only,
                                 std::vector<ListedFile>* listed = nullptr);

// Reading the listing. A line from the sixth on (`row`, counted from 2 for
// the first line, is above 6) is an entry unless it begins with two spaces.
bool listing_line_is_entry(int row, std::string_view line);
// The name of an entry line: columns 1 to 8 without trailing spaces, ".",
// and columns 10 to 12 (fewer or none when the line is shorter).
Text listing_entry_name(std::string_view line);
// The first listing shows a document when any line holds " HTM".
bool listing_shows_document(std::string_view line);
