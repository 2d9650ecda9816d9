// File primitives: line files (CR LF line ends, data ending at the first
// Ctrl-Z) opened by DOS-style names on a POSIX file system. Every failure
// raises a RunError with the code of the error table.
#pragma once

#include <string>
#include <string_view>

#include "text/scratch_lock.h"
#include "text/text.h"

// An open file: its number in the program's table of open files, from 1
// (0 and negative numbers are never open). A closed number is given out
// again by a later open.
using FileHandle = int;

// Only regular files are opened: a directory, FIFO, socket or device is
// refused (75) without waiting for it. An open cut short by a signal looks at
// the recorded interruption (Interrupted) before it tries again. A file that
// turns out shorter than it was when opened (another program cut it short
// while it was read) raises 62 when its end is reached.
FileHandle file_open_read(std::string_view name);
// The same for a file at a POSIX path as it stands, found by no name rule
// (a document fixed when the menu listed it).
FileHandle file_open_read_at(const std::string& path);
// A handle for a descriptor already open (a copy of standard input or
// output, or a pipe's end), reading or writing as `writing` says; it closes
// the descriptor when it closes. No name rule and no kind of file is looked
// at: a filter reads and writes whatever it is given.
FileHandle file_open_descriptor(int fd, bool writing);
// Writes out what a handle open for writing holds and closes its
// descriptor now, leaving the handle to be closed later (file_close): for a
// pipe whose reader on another thread waits for its end. The one call on
// the table of open files that another thread's reading may meet.
void file_finish_writing(FileHandle handle);

// When the file of a reading handle answered to its short alias: its real
// name (the last part of its path on disk); empty otherwise.
std::string file_alias_target(FileHandle handle);
// Never through a symbolic link (75), and never into an existing file: the
// file is made afresh, so a hard link's other name keeps its bytes. A
// scratch name (temp.fil, dir.lst) is created once an earlier file of that
// name is removed; the caller holds the directory's ScratchLock. Any other
// file (a result) is made beside the file it replaces, with that file's
// permission bits, and renamed over it, so that a file of its name exists
// at every moment; a file this user may not replace (75) is refused before
// anything is written. It is locked while it is open, and another run that
// writes the same name is waited for first.
FileHandle file_open_write(std::string_view name);
// Keeps the lock of a file open for writing after it is closed, as long as
// the lock returned lives.
ScratchLock file_keep_lock(FileHandle handle);
// Locks the directory that a file to be written lies in (see ScratchLock).
ScratchLock file_lock_directory_of(std::string_view name);

// Which file a handle has open, to tell later whether a name still leads to
// it.
struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
FileIdentity file_identity(FileHandle handle);
// The path a handle's file was opened at, as its name was resolved.
std::string file_path(FileHandle handle);
// Whether `name` now reaches the file opened at `path` with `identity`: the
// same path, or (through links) the same device and inode.
bool name_reaches(std::string_view name, const std::string& path, const FileIdentity& identity);
// A file kept open after its handle is closed, for as long as this lives:
// its identity stays its own meanwhile (the inode of a file closed and
// removed may be given to the next file made), and the last step of a
// conversion can put this very file under a name.
class KeptFile {
  public:
    KeptFile() = default;
    ~KeptFile();
    KeptFile(KeptFile&& other) noexcept;
    KeptFile& operator=(KeptFile&&) = delete;
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;
    const FileIdentity& identity() const { return identity_; }

  private:
    friend KeptFile file_keep_open(FileHandle handle);
    friend void file_replace(std::string_view from, const KeptFile& from_file, std::string_view to,
                             const FileIdentity& to_identity);
    int fd_ = -1;
    FileIdentity identity_;
};
KeptFile file_keep_open(FileHandle handle);

// Puts the file `from_file` (written under the name `from`, and closed) in
// the place of the file named `to` (still the file `to_identity`) in one
// step, with the permission bits of the file it replaces: at every moment
// one of the two files is under the name `to`. It is the kept file itself
// that takes the name, whatever `from` leads to by then; the name `from`
// goes when it still leads to that file. Raises 70 when either name now
// leads to another file than the one this run wrote (another program
// replaced it), 53 when either is gone, 55 when either is open in the
// program, 74 across file systems, 75 when the directory refuses it.
void file_replace(std::string_view from, const KeptFile& from_file, std::string_view to,
                  const FileIdentity& to_identity);
FileHandle file_open_create(std::string_view name, int record_length);
bool file_at_end(FileHandle handle);
// Reads the next line into `line`, reusing its storage (no allocation per
// line once the longest line has been seen). A failed read leaves `line`
// as it was.
void file_read_line(FileHandle handle, Text& line);
Text file_read_line(FileHandle handle);
void file_write_line(FileHandle handle, std::string_view text);

// For reading a file in large blocks: reads up to `count` of its unread
// bytes straight from the file into `to`, with no regard to lines or to a
// Ctrl-Z. Returns how many; 0 only at the end of the file. A handle read
// this way is not read by lines.
size_t file_read_bytes(FileHandle handle, char* to, size_t count);
// The size of an open file in bytes (0 when the system cannot tell).
long long file_size(FileHandle handle);
// Whether the size of an open file says how much it holds: a regular file;
// not a pipe, a terminal or a socket, which hold what comes.
bool file_size_known(FileHandle handle);
// Appends `count` pieces of bytes to a file opened for writing, after what
// its buffer holds, in one system call where the system takes them all.
void file_write_block(FileHandle handle, const std::string_view* pieces, size_t count);
void file_close(FileHandle handle);
// Deletes every file that matches; "*" and "?" are allowed in the last part.
void file_delete(std::string_view name);
void file_rename(std::string_view old_name, std::string_view new_name);

// At the end of the program: writes out and closes every file still open,
// keeping what was written. Failures are ignored: nothing is left to report
// them to.
void file_close_all();
