// File names as the program forms them (DOS style: upper case, "\" or "/"
// between parts, an optional drive letter) found on a POSIX file system.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// One entry of a directory.
struct DirectoryEntry {
    std::string name; // as stored on disk
    // Its short eight-dot-three alias, upper case. Empty when the name itself
    // fits that form and, upper-cased, finds this entry (of index.htm and
    // INDEX.HTM only the second answers to INDEX.HTM; the first gets an alias).
    std::string alias;
    bool is_directory = false;
    off_t size = 0;
    time_t modified = 0;
};

// The visible entries of a POSIX directory (names beginning with "." are
// hidden), in byte order of their names, each with its short alias. Aliases
// are unique within the directory and the same every time it is listed.
// Raises the RunError of the failure when the directory cannot be read.
std::vector<DirectoryEntry> list_directory(const std::string& posix_directory);

// The POSIX path for a name: made absolute against the current directory,
// each part found ignoring ASCII case (or by its short alias). A part that
// does not exist keeps the spelling the program gave it. Raises 52 for an
// empty name, 64 for control characters (and for "*" or "?" unless
// `wildcards` allows them in the last part, which is then kept as written),
// 68 for a drive letter.
std::string resolve_name(std::string_view name, bool wildcards = false);

// How the last part of a name was found on disk.
enum class FoundBy { name, alias };
struct ResolvedName {
    std::string path;
    FoundBy found_by = FoundBy::name;
};
// A name of a file to read: as resolve_name, saying whether the file itself
// answered to its short alias.
ResolvedName resolve_read_name(std::string_view name);
// A name of a file to write, delete or rename: as resolve_name, except that
// its last part is found only by its exact spelling or ignoring case, never
// by an alias, so that a result can never land on an unrelated long-named
// file whose alias it happens to be.
std::string resolve_written_name(std::string_view name);
// The same with its last part as it stands, not looked for: for where the
// file lies, which the spelling of the last part cannot change (a missing
// one is looked for in the whole directory).
std::string resolve_directories_of(std::string_view name);

// The result's file name for a document's file name: the name up to its
// first dot, then ".ASC" (PAGE.HTM gives PAGE.ASC, README gives README.ASC).
std::string result_file_name(std::string_view document);

// Splits a name of eight-dot-three form into its base and extension: one to
// eight characters, and when a dot follows, one to three more, all of them
// characters a DOS short name can hold (not bytes above 127: names on disk
// are not in the DOS code page). False when the name does not have that
// form: "A." does not (on POSIX it is not the name "A").
bool split_short_name(std::string_view name, std::string_view& base, std::string_view& ext);
bool is_short_name(std::string_view name);

// The name an entry answers to in eight-dot-three form: its alias, or its
// name upper-cased.
std::string short_name(const DirectoryEntry& entry);

// Whether a pattern with "*" and "?" matches an entry, ignoring ASCII case:
// either its name ("*" any run of characters, "?" exactly one), or its short
// name the way DOS matches eight-dot-three names (name and extension matched
// separately, "?" at the end of a field also matching nothing), so "*.htm"
// matches my long page.html by its alias MYLONG~1.HTM and "*.*" matches a
// name without a dot.
bool name_matches(std::string_view pattern, const DirectoryEntry& entry);

// Whether a name (or pattern) holds "*" or "?".
bool has_wildcards(std::string_view name);

// A name as typed, cut after its last "/" or "\": the directory part with
// that separator (empty when the name has none) and the last component
// (empty when the name ends in a separator). Both view the given name.
struct NameParts {
    std::string_view directory;
    std::string_view last;
};
NameParts split_name(std::string_view name);
