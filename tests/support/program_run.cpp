/*
 * Runs a program in a child process and reports its output and how it ended, and gives tests what
 * they need around such runs: preload options, locks, skip checks and directory snapshots.
 * start_program forks and returns the pid and the pipe ends; wait_for_output and give_input may
 * then talk to the running program; finish_program closes the input, reads the output to its end
 * and reaps the child, so it must come last. A child that cannot get as far as the program exits
 * with a status from 124 to 127.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <regex>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Child side: report why the run could not start, and leave.
[[noreturn]] void child_fail(int status, const char* what) {
    // _exit skips the exit handlers and stdio buffers that fork copied from the test process,
    // which must not run or be written twice.
    std::fprintf(stderr, "program_run: %s: %s\n", what, std::strerror(errno));
    _exit(status);
}

bool drop_to_nobody() {
    if (getuid() != 0) return true; // already unprivileged
    // The user goes last: once setuid has given up root, the groups can no longer be changed.
    return setgroups(0, nullptr) == 0 && setgid(nobody_id) == 0 && setuid(nobody_id) == 0;
}

[[noreturn]] void exec_program(const fs::path& dir, const std::vector<std::string>& arguments,
                               const ProgramOptions& options) {
    if (chdir(dir.c_str()) != 0) child_fail(125, "chdir");
    if (options.max_open_files >= 0) {
        rlimit limit{static_cast<rlim_t>(options.max_open_files),
                     static_cast<rlim_t>(options.max_open_files)};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) child_fail(125, "setrlimit");
    }
    if (options.as_nobody && !drop_to_nobody()) child_fail(126, "dropping privileges");
    for (const std::string& entry : options.environment)
        if (putenv(const_cast<char*>(entry.c_str())) != 0) child_fail(125, "putenv");
    for (int signal_number : options.ignored_signals)
        if (signal(signal_number, SIG_IGN) == SIG_ERR) child_fail(125, "signal");

    std::vector<char*> argv{const_cast<char*>(options.program)};
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // A run that hangs ends here instead of stalling the whole suite.
    alarm(300);
    execv(options.program, argv.data());
    child_fail(127, "execv");
}

// Changes the mount namespace of the calling process, so it is called only in a forked child.
// Making "/" private must come between the other two steps: without it the new mount could spread
// back to the namespace the process came from.
bool mount_tmpfs(const fs::path& dir, long kib) {
    if (unshare(CLONE_NEWNS) != 0) return false;
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    std::string size = "size=" + std::to_string(kib) + "k,mode=0777";
    return mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()) == 0;
}

// In a mount namespace of its own: mounts the tmpfs, runs the program on it
// and copies what it left there out before the namespace goes.
[[noreturn]] void run_on_tmpfs(const fs::path& dir, const std::vector<std::string>& arguments,
                               const ProgramOptions& options) {
    if (!mount_tmpfs(dir, options.tmpfs_kib)) child_fail(124, "mounting a tmpfs");
    for (const auto& [name, content] : options.tmpfs_files)
        write_file(dir / name, content);
    // The tmpfs lasts only as long as a process lives in the namespace, so a second child runs the
    // program and this process stays behind to copy the files.
    pid_t pid = fork();
    if (pid < 0) child_fail(125, "fork");
    if (pid == 0) exec_program(dir, arguments, options);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ignored))
        fs::copy(entry.path(), options.tmpfs_copy / entry.path().filename(),
                 fs::copy_options::copy_symlinks, ignored);
    // Ends the way the program did, so that finish_program sees the same status or signal. The
    // default action is restored first, as an ignored signal would not end this process; 128 plus
    // the signal number is the fallback if raise returns.
    if (WIFEXITED(wstatus)) _exit(WEXITSTATUS(wstatus));
    signal(WTERMSIG(wstatus), SIG_DFL);
    raise(WTERMSIG(wstatus));
    _exit(128 + WTERMSIG(wstatus));
}

int parse_number_after(const std::string& output, const char* pattern) {
    std::smatch match;
    if (std::regex_search(output, match, std::regex(pattern))) return std::stoi(match[1]);
    return -1;
}

} // namespace

// Returns a default ProgramProcess when a pipe, the early write of the input or the fork fails,
// after closing what was opened. Failures in the child show only later, as its exit status.
ProgramProcess start_program(const fs::path& dir, const std::vector<std::string>& arguments,
                             const ProgramOptions& options) {
    int out[2];
    if (pipe(out) != 0) return {};
    // The input waits in a pipe whose writing end is closed before the run;
    // or, given later, goes through a pipe whose writing end the test keeps
    // (close-on-exec, so that no other run holds it open).
    int input = -1;
    int input_writer = -1;
    if (options.input_later) {
        int in[2];
        if (pipe2(in, O_CLOEXEC) != 0) {
            close(out[0]);
            close(out[1]);
            return {};
        }
        input = in[0];
        input_writer = in[1];
    } else if (!options.input.empty()) {
        int in[2];
        if (pipe(in) != 0) {
            close(out[0]);
            close(out[1]);
            return {};
        }
        // Nothing reads the pipe yet, so the input must fit into it, 64 KiB by default on Linux; a
        // longer one would block here. Longer input can go through input_later or input_from.
        ssize_t written = write(in[1], options.input.data(), options.input.size());
        close(in[1]);
        input = in[0];
        if (written != static_cast<ssize_t>(options.input.size())) {
            close(input);
            close(out[0]);
            close(out[1]);
            return {};
        }
    }
    // Text still buffered would be copied into the child by fork and could come out twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        // The process that runs the program on a tmpfs waits for it without
        // an exec: it must not keep the input open either.
        if (input_writer >= 0) close(input_writer);
        // A file to read from takes the place of a piped input; with neither, /dev/null gives an
        // end of input at once.
        if (!options.input_from.empty()) {
            if (input >= 0) close(input);
            input = open(options.input_from.c_str(), O_RDONLY | O_CLOEXEC);
        }
        if (input < 0) input = open("/dev/null", O_RDONLY);
        int errors = out[1];
        if (!options.errors_to.empty())
            errors =
                open(options.errors_to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (input < 0 || errors < 0 || dup2(input, 0) < 0 || dup2(out[1], 1) < 0 ||
            dup2(errors, 2) < 0)
            _exit(125);
        close(input);
        if (errors != out[1] && errors != 2) close(errors);
        close(out[1]);
        if (options.tmpfs_kib > 0) run_on_tmpfs(dir, arguments, options);
        exec_program(dir, arguments, options);
    }
    // As long as the parent held the writing end, reading the output would never reach its end.
    close(out[1]);
    if (input >= 0) close(input);
    if (pid < 0) {
        close(out[0]);
        if (input_writer >= 0) close(input_writer);
        return {};
    }
    ProgramProcess process;
    process.pid = pid;
    process.output_fd = out[0];
    process.input_fd = input_writer;
    return process;
}

// Looks first at what has already been read, so text that came with an earlier wait is found at
// once. The bytes stay in process.output, where finish_program picks them up. False means that the
// limit passed, reading failed or the output ended without the text.
bool wait_for_output(ProgramProcess& process, std::string_view text,
                     std::chrono::milliseconds limit) {
    auto give_up = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (process.output.find(text) == std::string::npos) {
        if (process.output_fd < 0) return false;
        // Worked out afresh on each turn, so that output without the text or an interrupted poll
        // does not extend the limit.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            give_up - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{process.output_fd, POLLIN, 0};
        int polled = poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return false;
        ssize_t n = read(process.output_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        process.output.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

// Works once per run: it closes the input afterwards, which the program sees as the end, and a
// second call returns false. True means the whole text went into the pipe, not that the program
// read it.
bool give_input(ProgramProcess& process, std::string_view text) {
    if (process.input_fd < 0) return false;
    // A run that has already gone would make the write raise SIGPIPE: it is
    // held off, and taken back if it came, so that the test sees a short
    // write instead of dying.
    sigset_t pipe_signal, previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    size_t written = 0;
    while (written < text.size()) {
        ssize_t n = write(process.input_fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    if (written < text.size()) {
        timespec now{0, 0};
        // With a zero timeout this takes a pending SIGPIPE or returns at once. It must come before
        // the old mask is restored, which would let the signal through.
        while (sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    close(process.input_fd);
    process.input_fd = -1;
    return written == text.size();
}

// Reads to the end of the output before waiting: a program with more to write than the pipe holds
// would block, and waitpid with it. Setting pid to -1 makes a second call return a default result
// instead of waiting again.
ProgramResult finish_program(ProgramProcess& process) {
    ProgramResult result;
    if (process.input_fd >= 0) {
        // A run still waiting for its input gets its end instead of waiting
        // for ever.
        close(process.input_fd);
        process.input_fd = -1;
    }
    if (process.pid < 0) return result;
    result.output = std::move(process.output);
    process.output.clear();
    char buffer[4096];
    ssize_t n;
    while (process.output_fd >= 0 && (n = read(process.output_fd, buffer, sizeof buffer)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        result.output.append(buffer, static_cast<size_t>(n));
    }
    if (process.output_fd >= 0) close(process.output_fd);
    int wstatus = 0;
    while (waitpid(process.pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    process.pid = -1;
    if (WIFEXITED(wstatus)) result.exit_status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
    // Row 13 of the error screen: "... has occurred! Error number  53 ";
    // row 15: "  Error on or near line  712 ".
    result.error_code = parse_number_after(result.output, "Error number +(-?[0-9]+)");
    result.error_statement = parse_number_after(result.output, "Error on or near line +(-?[0-9]+)");
    return result;
}

ProgramResult run_program_in(const fs::path& dir, const std::vector<std::string>& arguments,
                             const ProgramOptions& options) {
    ProgramProcess process = start_program(dir, arguments, options);
    return finish_program(process);
}

namespace {

// Options that preload `seam` (before any library the tests preload) with
// the seam's own `variables`. Under AddressSanitizer the seam comes before
// its runtime, which must then not check the order.
ProgramOptions preloading(const char* seam, std::vector<std::string> variables) {
    ProgramOptions options;
    options.program = VELDO_SEAMED_BINARY;
    // The seam goes first because the first library in the list wins: seam a.so with b.so already
    // set gives a.so:b.so.
    std::string preload = seam;
    if (const char* own = std::getenv("LD_PRELOAD"); own && *own) preload += std::string(":") + own;
    std::string asan = "verify_asan_link_order=0";
    if (const char* own = std::getenv("ASAN_OPTIONS"); own && *own)
        asan = std::string(own) + ":" + asan;
    options.environment = {"LD_PRELOAD=" + preload};
    options.environment.insert(options.environment.end(), variables.begin(), variables.end());
    options.environment.push_back("ASAN_OPTIONS=" + asan);
    return options;
}

} // namespace

ProgramOptions with_flock_failing(const char* error, bool directories_only) {
    return preloading(VELDO_FLOCK_SEAM, {std::string("VELDO_FLOCK_FAILS=") + error,
                                         std::string("VELDO_FLOCK_FAILS_ON=") +
                                             (directories_only ? "directories" : "all")});
}

ProgramOptions with_link_by_descriptor_failing() {
    return preloading(VELDO_LINK_SEAM, {"VELDO_LINK_BY_DESCRIPTOR_FAILS=1"});
}

ProgramOptions with_malloc_failing_above(size_t bytes) {
    return preloading(VELDO_MALLOC_SEAM, {"VELDO_MALLOC_FAILS_ABOVE=" + std::to_string(bytes)});
}

// Asks for both the signal and the break message, so a program that died of the signal without
// printing it does not count.
bool ended_by_signal(const ProgramResult& result, int signal_number) {
    return result.signal == signal_number && result.output.find("*Break*") != std::string::npos;
}

bool wait_for(const std::function<bool()>& ready) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool waits_for_lock(pid_t pid) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        // The kernel marks a waiting request with an arrow; lines without it are locks already
        // held. Whole fields are compared, so pid 42 does not match 4242.
        if (line.find("->") == std::string::npos) continue;
        std::istringstream fields(line);
        std::string field;
        while (fields >> field)
            if (field == std::to_string(pid)) return true;
    }
    return false;
}

// Waits until the lock is free. Close-on-exec keeps the descriptor out of started programs, where
// a copy would hold the lock on after release. If open or flock fails, fd_ is -1 and errno tells
// why.
HeldLock::HeldLock(const fs::path& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
        int error = errno; // for the test's message, whatever close does to it
        release();
        errno = error;
    }
}

void HeldLock::release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

// An empty string means the check passed. It runs in a child, because dropping root cannot be
// undone. The file has mode 0444, so opening it for writing must fail even for its owner; if it
// opens, the child exits with 3.
std::string permission_skip_reason() {
    ScratchDirectory probe_dir;
    fs::path probe = probe_dir / "READONLY.TXT";
    write_file(probe, "x");
    chmod(probe.c_str(), 0444);
    if (getuid() == 0) give_to_nobody(probe_dir.path());
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (!drop_to_nobody()) _exit(1);
        if (access(VELDO_BINARY, X_OK) != 0) _exit(2);
        int fd = open(probe.c_str(), O_WRONLY);
        _exit(fd >= 0 ? 3 : 0);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    switch (status) {
    case 0: return "";
    case 1: return "cannot drop privileges to user 65534";
    case 2: return "user 65534 cannot execute " VELDO_BINARY;
    case 3: return "file permissions are not enforced for the test user";
    default: return "the permission probe failed";
    }
}

// Tries the mount in a child, whose namespace and tmpfs go when it exits, so nothing needs
// unmounting.
std::string tmpfs_skip_reason() {
    ScratchDirectory probe;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) _exit(mount_tmpfs(probe.path(), 64) ? 0 : 1);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) return "";
    return "cannot mount a tmpfs in a mount namespace of its own (needs CAP_SYS_ADMIN)";
}

void give_to_nobody(const fs::path& dir) {
    (void)lchown(dir.c_str(), nobody_id, nobody_id);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir))
        (void)lchown(entry.path().c_str(), nobody_id, nobody_id);
}

void write_file(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Keys are paths relative to dir. lstat keeps a link a link, recorded by its target text and not
// followed; an entry gone by the time of the lstat is left out.
Tree snapshot(const fs::path& dir) {
    Tree tree;
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir, ignored)) {
        struct stat st;
        if (lstat(entry.path().c_str(), &st) != 0) continue;
        // Kind 'o' stays for anything but a file, directory or link, such as a FIFO; 07777 keeps
        // the set-id and sticky bits along with the permissions.
        TreeEntry item{'o', static_cast<unsigned>(st.st_mode & 07777), ""};
        if (S_ISREG(st.st_mode)) {
            item.kind = 'f';
            std::ifstream in(entry.path(), std::ios::binary);
            if (in) {
                std::ostringstream content;
                content << in.rdbuf();
                item.data = content.str();
            } else {
                item.data = "(unreadable)";
            }
        } else if (S_ISDIR(st.st_mode)) {
            item.kind = 'd';
        } else if (S_ISLNK(st.st_mode)) {
            item.kind = 'l';
            item.data = fs::read_symlink(entry.path(), ignored).string();
        }
        tree[fs::relative(entry.path(), dir).string()] = item;
    }
    return tree;
}

// Expected names are left out whether they changed or not, and only by exact match: naming a
// directory does not cover the files in it. An empty string means no other difference.
std::string tree_differences(const Tree& before, const Tree& after,
                             const std::vector<std::string>& expected_changes) {
    auto expected = [&](const std::string& name) {
        for (const std::string& e : expected_changes)
            if (e == name) return true;
        return false;
    };
    std::string differences;
    for (const auto& [name, entry] : before) {
        if (expected(name)) continue;
        auto it = after.find(name);
        if (it == after.end())
            differences += "removed: " + name + "\n";
        else if (!(it->second == entry))
            differences += "changed: " + name + "\n";
    }
    for (const auto& [name, entry] : after)
        if (!expected(name) && !before.count(name)) differences += "created: " + name + "\n";
    return differences;
}
