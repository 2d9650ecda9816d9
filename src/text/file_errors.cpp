#include "text/file_errors.h"

#include <cerrno>

#include "text/errors.h"
#include "text/open_files.h"

namespace {

// Codes of the error table: 5 illegal function call, 53 file not found, 58
// file already exists, 61 disk full, 64 bad file name, 67 too many files,
// 70 permission denied (a sharing or lock violation), 74 rename across
// disks, 75 path/file access error, 76 path not found.
struct Row {
    int error;
    // open_read, open_write, open_record, write, remove, rename, replace, list
    int codes[8];
};

constexpr Row rows[] = {
    {ENOENT, {53, 76, 76, 75, 53, 53, 53, 76}},
    {ENOTDIR, {76, 76, 76, 75, 75, 76, 76, 76}},
    {EACCES, {75, 75, 75, 75, 75, 5, 75, 75}},
    {EPERM, {75, 75, 75, 75, 75, 5, 75, 75}},
    {EROFS, {75, 75, 75, 75, 75, 5, 75, 75}},
    {EISDIR, {75, 75, 75, 75, 75, 5, 5, 75}},
    {ELOOP, {53, 75, 75, 75, 75, 5, 5, 75}}, // a symbolic link where none is followed
    {ENXIO, {75, 75, 75, 75, 75, 5, 5, 75}}, // a FIFO nobody serves, a socket
    {EAGAIN, {70, 70, 70, 75, 75, 5, 5, 75}},
    {EBUSY, {70, 70, 70, 75, 70, 5, 70, 75}},
    {ETXTBSY, {70, 70, 70, 75, 70, 5, 5, 75}},
    {EEXIST, {53, 70, 75, 75, 75, 58, 5, 75}}, // a file made meanwhile by another program
    {ENOTEMPTY, {53, 75, 75, 75, 75, 58, 5, 75}},
    {EMFILE, {53, 67, 75, 75, 75, 5, 5, 67}},
    {ENFILE, {53, 67, 75, 75, 75, 5, 5, 67}},
    {ENOSPC, {53, 67, 67, 61, 75, 5, 5, 75}},
    {EDQUOT, {53, 67, 67, 61, 75, 5, 5, 75}},
    {EFBIG, {53, 75, 75, 61, 75, 5, 5, 75}},
    {ENAMETOOLONG, {64, 64, 64, 75, 75, 64, 5, 75}},
    {EXDEV, {53, 75, 75, 75, 75, 74, 74, 75}},
};
// Any other failure.
constexpr int others[] = {53, 75, 75, 75, 75, 5, 5, 75};

} // namespace

int file_error_code(FileStep step, int error, const std::string& path) {
    size_t column = static_cast<size_t>(step);
    for (const Row& row : rows) {
        if (row.error != error) continue;
        int code = row.codes[column];
        return error == ENOENT && code == 53 && !is_directory(parent_of(path)) ? 76 : code;
    }
    return others[column];
}

void raise_file_error(FileStep step, int error, const std::string& path) {
    raise_error(file_error_code(step, error, path));
}
