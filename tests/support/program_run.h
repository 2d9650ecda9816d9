// The built program run as a separate process in a directory of its own,
// with standard output and standard error to a pipe (so it runs in plain
// mode and prints its screens as text), or standard error to a file alone,
// and standard input from /dev/null, from a pipe holding the given input,
// or from a pipe the test writes to while the run goes on.
// For the fault tests: what it printed, how it ended, and what it left on
// disk. For the tests of runs that wait for another run's lock: a lock the
// test holds as that other run would, and whether a run waits for a lock.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

struct ProgramOptions {
    // The program run: the built program, or the build of it that takes
    // preloaded seams (the same program with the C library shared, where
    // the program itself is linked whole and so preloads nothing).
    const char* program = VELDO_BINARY;
    // Run as the unprivileged user 65534 (when the tests run as root), so
    // that file permissions mean something.
    bool as_nobody = false;
    // RLIMIT_NOFILE for the run; -1 leaves it.
    long max_open_files = -1;
    // Mount a tmpfs of this many KiB on the run directory, in a mount
    // namespace of the run's own; the files the run leaves there are copied
    // to `tmpfs_copy` afterwards. 0: no mount.
    long tmpfs_kib = 0;
    std::filesystem::path tmpfs_copy;
    // Files put on the tmpfs before the run (name, content).
    std::map<std::string, std::string> tmpfs_files;
    // What the run reads on standard input (at most a pipe's buffer, 64 KiB),
    // then end of input; empty: /dev/null.
    std::string input;
    // Standard input is a pipe that the test writes to once the run is
    // under way (give_input), so that it can answer a prompt after changing
    // what the run sees; `input` is then left unused.
    bool input_later = false;
    // Standard input read from this file (opened before the run changes
    // directory); `input` and `input_later` are then left unused.
    std::filesystem::path input_from;
    // Variables set in the run's environment on top of the tests' own
    // ("NAME=VALUE" each).
    std::vector<std::string> environment;
    // Signals the run starts with ignored (SIG_IGN), as a shell leaves them
    // for a command run in the background or under nohup.
    std::vector<int> ignored_signals;
    // Standard error goes to this file (created, or emptied), standard
    // output still to the pipe, so that what the run says on standard error
    // can be told from its screens; empty: both to the pipe. A relative
    // path is taken from the tests' directory, not the run's.
    std::filesystem::path errors_to;
};

inline ProgramOptions as_nobody() {
    ProgramOptions options;
    options.as_nobody = true;
    return options;
}

// The runs below preload a seam, and so run the build of the program that
// takes one.
// A run with the flock seam preloaded: every exclusive flock fails with
// `error` ("EBADF" or "ENOLCK"), or, with `directories_only`, every one on a
// directory; with any other `error` (say "") the seam is loaded and fails
// nothing. Adds LD_PRELOAD (before any the tests have), the seam's two
// variables, and ASAN_OPTIONS with verify_asan_link_order=0 after the tests'
// own, since under AddressSanitizer the seam comes before its runtime.
ProgramOptions with_flock_failing(const char* error, bool directories_only = false);
// A run with the memory seam preloaded: every malloc of more than `bytes`
// fails, as when memory has run out. The program's operator new comes to
// malloc only where the C++ runtime is linked into it: under the sanitizers
// their own allocator answers it, and the seam fails nothing it asks for.
ProgramOptions with_malloc_failing_above(size_t bytes);
// A run with the link seam preloaded: a link of an open file by its
// descriptor fails, as on a kernel that keeps it to privileged processes.
ProgramOptions with_link_by_descriptor_failing();

struct ProgramResult {
    int exit_status = -1; // -1 when it did not exit normally
    int signal = 0;       // the signal that ended it, 0 when none
    std::string output;   // standard output and standard error
    // The error screen's code and statement number; -1 when it showed none.
    int error_code = -1;
    int error_statement = -1;
};

// A run under way: its process and the read end of its output pipe.
struct ProgramProcess {
    pid_t pid = -1;
    int output_fd = -1;
    // With `input_later`: the write end of the run's standard input, -1 once
    // closed.
    int input_fd = -1;
    // What wait_for_output has read of the output so far.
    std::string output;
};

// Whether the run ended because of `signal_number`: its Break lines shown,
// then killed by that signal, as a calling shell needs to see it.
bool ended_by_signal(const ProgramResult& result, int signal_number);

// The user id the permission tests drop to.
constexpr uid_t nobody_id = 65534;

ProgramProcess start_program(const std::filesystem::path& dir,
                             const std::vector<std::string>& arguments,
                             const ProgramOptions& options = {});
// Reads the output until it holds `text`, keeping what it read in
// process.output; false when the output ended or `limit` passed first.
bool wait_for_output(ProgramProcess& process, std::string_view text,
                     std::chrono::milliseconds limit = std::chrono::seconds(60));
// Writes `text` to the standard input of a run started with `input_later`,
// then closes it, so that the run next meets the end of its input; false
// when not all of it could be written (the run had closed its end).
bool give_input(ProgramProcess& process, std::string_view text);
// Closes standard input still open, reads the output to its end (unless
// the test closed it and set the descriptor to -1) and waits for the
// process. The result's output begins with what wait_for_output read.
ProgramResult finish_program(ProgramProcess& process);
ProgramResult run_program_in(const std::filesystem::path& dir,
                             const std::vector<std::string>& arguments,
                             const ProgramOptions& options = {});

// Waits (up to a generous limit) for `ready`, trying it every few
// milliseconds; false when it never came.
bool wait_for(const std::function<bool()>& ready);

// Whether process `pid` waits for a lock (a "->" line of /proc/locks). A run
// tries the lock without blocking for a second before it blocks, so this
// shows only after that second.
bool waits_for_lock(pid_t pid);

// An exclusive flock on `path` (a directory or a file), held by the test
// until release() or the end of the scope.
class HeldLock {
  public:
    explicit HeldLock(const std::filesystem::path& path);
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    // False when the path could not be opened or locked; errno says why.
    bool held() const { return fd_ >= 0; }
    void release();

  private:
    int fd_;
};

// Why permission tests cannot mean anything here, or empty when they can:
// either the tests run unprivileged, or the run drops to user 65534, which
// must then be refused writing a read-only file and be able to start the
// program.
std::string permission_skip_reason();
// Why a tmpfs cannot be mounted in a mount namespace here, or empty.
std::string tmpfs_skip_reason();

// Gives the directory and everything in it to user 65534.
void give_to_nobody(const std::filesystem::path& dir);

void write_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);

// What a directory holds, entry by entry (relative path): the kind, the
// permission bits, and the content of a file or the target of a link.
struct TreeEntry {
    char kind; // 'f' file, 'd' directory, 'l' symbolic link, 'o' other
    unsigned mode;
    std::string data;
    bool operator==(const TreeEntry&) const = default;
};
using Tree = std::map<std::string, TreeEntry>;
Tree snapshot(const std::filesystem::path& dir);
// The differences between two snapshots, one line each, leaving out the
// entries named in `expected_changes`; empty when there are none.
std::string tree_differences(const Tree& before, const Tree& after,
                             const std::vector<std::string>& expected_changes = {});
