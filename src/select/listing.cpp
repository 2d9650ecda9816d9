/*
 * Writes a directory listing to dir.lst and picks its lines apart again when the menu reads them
 * back. run_command checks the command line, creates the file, gathers the entries and has
 * format_listing lay them out; the records made alongside tie each name shown to a file on disk.
 * Writer and reader agree through fixed columns and a fixed number of header lines, so a change to
 * the layout must be made on both sides.
 */
#include "select/listing.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/statvfs.h>
#include <unistd.h>
#include <unordered_map>

#include "text/ascii.h"
#include "text/files.h"
#include "text/names.h"

namespace {

constexpr size_t command_line_max = 124;

// The extension is what follows the last dot of a name.
bool has_document_extension(std::string_view name) {
    // Exactly three characters must follow the last dot: "page.htm" passes (8 - 4 is 4),
    // "page.html" does not (9 - 4 is 5), and neither does ".htm", whose dot comes first.
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot != 4) return false;
    return ascii_upper(name[dot + 1]) == 'H' && ascii_upper(name[dot + 2]) == 'T' &&
           ascii_upper(name[dot + 3]) == 'M';
}

// A text longer than the width comes back whole, not cut, so the columns hold just as long as the
// parts fit.
std::string pad(std::string_view text, size_t width) {
    std::string result(text);
    if (result.size() < width) result.append(width - result.size(), ' ');
    return result;
}

std::string pad_left(std::string_view text, size_t width) {
    std::string result;
    if (text.size() < width) result.append(width - text.size(), ' ');
    result += text;
    return result;
}

std::string grouped(unsigned long long value) {
    std::string digits = std::to_string(value);
    std::string result;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: 1234567 gets one
        // at i = 1 (six left) and i = 4 (three left), giving 1,234,567. The test for i > 0 keeps
        // 123456 from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) result += ',';
        result += digits[i];
    }
    return result;
}

// "MM-DD-YY  hh:mmx", as the directory command shows a modification time.
std::string date_and_time(time_t when) {
    struct tm t {};
    // A time that cannot be converted shows as the zeroed date, 01-00-00 12:00a, rather than
    // ending the listing.
    if (!localtime_r(&when, &t)) t = tm{};
    // Hours 0 and 12 both show as 12, told apart by the "a" or "p" at the end; 13 shows as 1 with
    // "p".
    int hour = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
    char text[40];
    std::snprintf(text, sizeof text, "%02d-%02d-%02d  %2d:%02d%c", (t.tm_mon + 1) % 100,
                  t.tm_mday % 100, t.tm_year % 100, hour % 100, t.tm_min % 100,
                  t.tm_hour < 12 ? 'a' : 'p');
    return text;
}

// Control characters would break the listing's lines: they show as "?".
std::string printable(std::string_view text) {
    // The cut at 4096 bytes and the "?" marks affect just the header line shown; paths to open are
    // built from the untouched directory.
    std::string result(text.substr(0, 4096));
    for (char& c : result)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return result;
}

std::string current_directory() {
    std::string buffer(256, '\0');
    for (;;) {
        // Returning c_str() makes a string that ends at the NUL, without the unused rest of the
        // buffer. ERANGE means the path did not fit, so the buffer doubles and the call is made
        // again.
        if (getcwd(buffer.data(), buffer.size())) return buffer.c_str();
        if (errno != ERANGE) raise_error(errno == ENOENT ? 76 : 75);
        buffer.resize(buffer.size() * 2);
    }
}

ListingVolume volume_of(const std::string& directory) {
    ListingVolume volume;
    struct statvfs info {};
    // When the volume cannot be queried the zeros stay, and the listing shows serial 0000-0000 and
    // 0 bytes free.
    if (statvfs(directory.c_str(), &info) == 0) {
        volume.serial = static_cast<unsigned long>(info.f_fsid);
        volume.free_bytes = static_cast<unsigned long long>(info.f_bavail) *
                            static_cast<unsigned long long>(info.f_frsize);
    }
    return volume;
}

} // namespace

std::vector<Text> format_listing(std::string_view directory, const ListingVolume& volume,
                                 const std::vector<DirectoryEntry>& entries, bool documents_only,
                                 std::vector<ListedFile>* listed) {
    // How many entries answer to each upper-case name or alias: a listed name
    // that several entries answer to could open the wrong one.
    std::unordered_map<std::string, int> answering;
    for (const DirectoryEntry& entry : entries) {
        std::string name = ascii_upper(entry.name);
        ++answering[name];
        // A name equal to its own alias counts once, or the entry would seem to clash with itself.
        if (!entry.alias.empty() && entry.alias != name) ++answering[entry.alias];
    }

    std::vector<Text> lines;
    char serial[16];
    std::snprintf(serial, sizeof serial, "%04lX-%04lX", (volume.serial >> 16) & 0xFFFF,
                  volume.serial & 0xFFFF);
    // These five lines, the empty ones included, are rows 2 to 6 in the menu's counting. Adding or
    // dropping one would make listing_line_is_entry misjudge the lines after them.
    lines.emplace_back();
    lines.emplace_back(" Volume in drive / has no label");
    lines.emplace_back(std::string(" Volume Serial Number is ") + serial);
    lines.emplace_back(" Directory of " + printable(directory));
    lines.emplace_back();

    unsigned long files = 0, directories = 0;
    unsigned long long bytes = 0;
    for (const DirectoryEntry& entry : entries) {
        if (documents_only && !has_document_extension(entry.name) &&
            !has_document_extension(entry.alias))
            continue;
        std::string shown = entry.alias.empty() ? ascii_upper(entry.name) : entry.alias;
        std::string_view base, ext;
        if (!split_short_name(shown, base, ext)) continue;
        // An entry whose name on disk is exactly the one shown stays even if others answer to it.
        // With page.htm and PAGE.HTM, neither having an alias, PAGE.HTM is counted twice: the
        // first is left out, the second is listed.
        if (entry.name != shown && answering[shown] != 1) continue;
        std::string line = pad(base, 8) + ' ' + pad(ext, 3);
        if (entry.is_directory) {
            // Fourteen characters, the width a size is padded to, so the dates line up.
            line += " <DIR>        ";
            ++directories;
        } else {
            unsigned long long size =
                entry.size > 0 ? static_cast<unsigned long long>(entry.size) : 0;
            line += pad_left(grouped(size), 14);
            ++files;
            bytes += size;
        }
        line += ' ';
        line += date_and_time(entry.modified);
        // The name is cut from the finished line by the function the menu uses, so the two compare
        // equal later. This must come before the line is moved away.
        if (listed) listed->push_back({listing_entry_name(line), entry.name});
        lines.push_back(std::move(line));
    }
    // Padding to nine leaves at least two leading spaces for counts of up to seven digits, which
    // marks the line as no entry.
    lines.push_back(pad_left(std::to_string(files), 9) + " file(s) " +
                    pad_left(grouped(bytes), 14) + " bytes");
    lines.push_back(pad_left(std::to_string(directories), 9) + " dir(s)  " +
                    pad_left(grouped(volume.free_bytes), 14) + " bytes free");
    return lines;
}

std::vector<ListedFile> run_command(std::string_view command_line, OwnListing& own) {
    if (command_line.size() > command_line_max) raise_error(5);
    bool documents_only;
    if (command_line == "dir > dir.lst")
        documents_only = false;
    else if (command_line == "dir *.htm > dir.lst")
        documents_only = true;
    else
        raise_error(5); // no other command can be started
    std::string directory = current_directory();
    // As with a redirection, the listing file exists before the directory
    // is read, so it lists itself.
    FileHandle listing = file_open_write("dir.lst");
    // Recorded as soon as the file exists, so that an error in a later step still leaves it known
    // to the end of the run.
    own.written(directory);
    std::vector<DirectoryEntry> entries = list_directory(directory);
    std::vector<ListedFile> listed;
    for (const Text& line :
         format_listing(directory, volume_of(directory), entries, documents_only, &listed))
        file_write_line(listing, line);
    file_close(listing);
    // format_listing gives bare names; they become full paths here, with the root handled apart to
    // avoid "//PAGE.HTM".
    for (ListedFile& entry : listed)
        entry.file = directory == "/" ? "/" + entry.file : directory + "/" + entry.file;
    return listed;
}

bool listing_line_is_entry(int row, std::string_view line) {
    return row > 6 && view_left(line, 2) != "  ";
}

// "PAGE     HTM" gives "PAGE.HTM". A short extension keeps its padding, so "A        C  " gives
// "A.C  ".
Text listing_entry_name(std::string_view line) {
    Text name(view_trim_right(view_left(line, 8)));
    name += '.';
    name += view_mid(line, 10, 3);
    return name;
}

bool listing_shows_document(std::string_view line) {
    // The space is the one in column 9 before the extension, so a base name that merely starts
    // with HTM does not match.
    return text_find(line, " HTM") > 0;
}
