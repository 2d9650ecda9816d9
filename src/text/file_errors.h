// The error codes that the file primitives raise for the failures the
// system reports, in one table: a row for each errno, a column for each
// kind of step, so that where the steps differ can be seen at a glance.
#pragma once

#include <string>

enum class FileStep {
    open_read,   // opening a file to read
    open_write,  // making a file to write (its creation, or its rename into place)
    open_record, // opening a file for record access
    write,       // writing to a file, or closing it
    remove,      // deleting a file
    rename,      // giving a file another name (never over an existing one)
    replace,     // giving the finished result its name, in the place of the old one
    list,        // reading a directory's entries
};

// The code for `error` met at `step` on `path`. Where a step reports a
// missing file (ENOENT) as 53, that holds only when the directory on the
// way is there; when that is missing too, the code is 76.
int file_error_code(FileStep step, int error, const std::string& path);
// Raises the RunError of that code.
[[noreturn]] void raise_file_error(FileStep step, int error, const std::string& path);
