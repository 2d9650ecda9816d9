#include "console/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "console/console.h"

namespace {

// Everything here is read by signal handlers: plain data set up before the
// handlers are installed, flags as sig_atomic_t.
termios saved_settings;
termios raw_settings;
int saved_fd = -1;
int output_fd = -1;
volatile std::sig_atomic_t entered = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t continued = 0;
volatile std::sig_atomic_t speaker_fd = -1;

constexpr char leave_sequence[] = "\x1b[0m\x1b[?7h\x1b[?25h";
constexpr char enter_sequence[] = "\x1b[?7l";

void write_fully(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void silence_speaker() {
    int fd = speaker_fd;
    if (fd < 0) return;
    input_event event{};
    event.type = EV_SND;
    event.code = SND_TONE;
    event.value = 0;
    ssize_t n = ::write(fd, &event, sizeof event);
    (void)n;
}

void on_interrupt(int signal_number) {
    console_note_break(signal_number);
}

void on_resize(int) {
    resized = 1;
}

// The terminal as the shell wants it, while the program is stopped.
void give_terminal_back() {
    if (output_fd >= 0) write_fully(output_fd, leave_sequence, sizeof leave_sequence - 1);
    if (saved_fd >= 0) tcsetattr(saved_fd, TCSANOW, &saved_settings);
}

// Raw input again after a stop. Someone else has used the terminal
// meanwhile, perhaps at another size: the display draws everything anew.
void take_terminal_again() {
    if (saved_fd >= 0) tcsetattr(saved_fd, TCSANOW, &raw_settings);
    if (output_fd >= 0) write_fully(output_fd, enter_sequence, sizeof enter_sequence - 1);
    resized = 1;
    continued = 1;
}

struct sigaction stop_action;

void on_stop(int) {
    int saved_errno = errno;
    bool in_terminal = entered;
    if (in_terminal) {
        silence_speaker();
        give_terminal_back();
    }
    // Stop by the default action: SIGTSTP, raised while it is blocked in
    // this handler, is delivered as soon as it is unblocked. The process
    // goes on from there when it is continued (or at once, in an orphaned
    // process group, which is never stopped).
    struct sigaction stop_default {};
    stop_default.sa_handler = SIG_DFL;
    sigemptyset(&stop_default.sa_mask);
    sigaction(SIGTSTP, &stop_default, nullptr);
    raise(SIGTSTP);
    sigset_t stop_only, earlier;
    sigemptyset(&stop_only);
    sigaddset(&stop_only, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop_only, &earlier);
    sigprocmask(SIG_SETMASK, &earlier, nullptr);
    sigaction(SIGTSTP, &stop_action, nullptr);
    if (in_terminal && entered) take_terminal_again();
    errno = saved_errno;
}

void on_continue(int) {
    int saved_errno = errno;
    if (entered) take_terminal_again();
    errno = saved_errno;
}

constexpr int crash_signals[] = {SIGSEGV, SIGABRT, SIGBUS,  SIGFPE,
                                 SIGILL,  SIGQUIT, SIGTRAP, SIGSYS};
struct sigaction earlier_action[NSIG];

void on_crash(int signal_number) {
    int saved_errno = errno;
    silence_speaker();
    terminal_leave();
    errno = saved_errno;
    // The signal goes on to what handled it before (the default, or a
    // sanitizer's report): it is raised again and delivered when this
    // handler returns.
    sigaction(signal_number, &earlier_action[signal_number], nullptr);
    raise(signal_number);
}

alignas(16) char crash_stack[64 * 1024];

} // namespace

void terminal_enter(int input_fd, int out_fd) {
    if (entered) return;
    if (isatty(input_fd) && tcgetattr(input_fd, &saved_settings) == 0) {
        saved_fd = input_fd;
        termios raw = saved_settings;
        raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        raw.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
        raw.c_lflag |= ISIG;
        raw.c_cflag |= CS8;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        raw.c_cc[VQUIT] = _POSIX_VDISABLE;
        raw_settings = raw;
        tcsetattr(input_fd, TCSANOW, &raw);
    }
    output_fd = isatty(out_fd) ? out_fd : -1;
    if (output_fd >= 0) write_fully(output_fd, enter_sequence, sizeof enter_sequence - 1);
    entered = 1;
}

void terminal_leave() {
    if (!entered) return;
    entered = 0;
    if (output_fd >= 0) write_fully(output_fd, leave_sequence, sizeof leave_sequence - 1);
    if (saved_fd >= 0) {
        tcsetattr(saved_fd, TCSANOW, &saved_settings);
        tcflush(saved_fd, TCIFLUSH);
    }
}

void install_signal_handlers() {
    stack_t alternate{};
    alternate.ss_sp = crash_stack;
    alternate.ss_size = sizeof crash_stack;
    sigaltstack(&alternate, nullptr);

    struct sigaction action {};
    sigemptyset(&action.sa_mask);

    // No SA_RESTART: a wait interrupted by a signal returns, and the console
    // looks at what was recorded.
    action.sa_handler = on_interrupt;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        sigaction(s, nullptr, &old);
        if (old.sa_handler != SIG_IGN) sigaction(s, &action, nullptr);
    }
    action.sa_handler = on_resize;
    sigaction(SIGWINCH, &action, nullptr);

    // A stop and a continuation interrupt nothing: reads and writes go on
    // (a wait still wakes up, and the display then draws the screen anew).
    // Neither handler runs inside the other.
    stop_action.sa_handler = on_stop;
    stop_action.sa_flags = SA_RESTART;
    sigemptyset(&stop_action.sa_mask);
    sigaddset(&stop_action.sa_mask, SIGCONT);
    struct sigaction old_stop {};
    sigaction(SIGTSTP, nullptr, &old_stop);
    if (old_stop.sa_handler != SIG_IGN) sigaction(SIGTSTP, &stop_action, nullptr);
    struct sigaction continue_action {};
    continue_action.sa_handler = on_continue;
    continue_action.sa_flags = SA_RESTART;
    sigemptyset(&continue_action.sa_mask);
    sigaddset(&continue_action.sa_mask, SIGTSTP);
    sigaction(SIGCONT, &continue_action, nullptr);

    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);

    action.sa_handler = on_crash;
    action.sa_flags = SA_ONSTACK;
    for (int s : crash_signals) {
        sigaction(s, nullptr, &earlier_action[s]);
        if (earlier_action[s].sa_handler != SIG_IGN) sigaction(s, &action, nullptr);
    }
}

bool terminal_take_resize() {
    if (!resized) return false;
    resized = 0;
    return true;
}

bool terminal_take_continued() {
    if (!continued) return false;
    continued = 0;
    return true;
}

void die_of_signal(int signal_number) {
    struct sigaction action {};
    sigaction(signal_number, nullptr, &action);
    if (action.sa_handler == SIG_IGN) return;
    action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
}

bool terminal_size(int fd, int& rows, int& columns) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
    rows = size.ws_row;
    columns = size.ws_col;
    return true;
}

void terminal_set_speaker_fd(int fd) {
    speaker_fd = fd;
}
