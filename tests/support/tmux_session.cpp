/*
 * Drives a program inside a private tmux server through shell command lines, with a temporary
 * folder for what the two sides exchange. The constructor makes the folder and the command prefix
 * that the later calls build on; start then writes a script there and opens the session that runs
 * it. Files in the folder answer for the process id, the exit status and the terminal settings,
 * while the screen and cursor are asked of tmux itself. The destructor stops the server before it
 * removes the folder.
 */
#include "support/tmux_session.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

// The command's exit status is dropped; start instead takes empty output as success, which works
// because error output is merged in.
std::string run_command(const std::string& command) {
    std::string output;
    if (std::FILE* p = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            output.append(buffer, n);
        pclose(p);
    }
    return output;
}

// A file that cannot be opened reads as an empty string, so pid gives 0 until the program has
// written its id.
std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool tmux_missing() {
    return std::system("tmux -V >/dev/null 2>&1") != 0;
}

TmuxSession::TmuxSession(int rows, int columns) : rows_(rows), columns_(columns) {
    static int count = 0;
    // The process id keeps test programs running side by side apart, and the count keeps sessions
    // within one apart.
    std::string name = "veldo-term-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    dir_ = fs::temp_directory_path() / name;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The status line would take a row away from the pane.
    std::ofstream(dir_ / "tmux.conf") << "set -g status off\n";
    tmux_ = "env -u TMUX TERM=xterm-256color tmux -u -f '" + (dir_ / "tmux.conf").string() +
            "' -L " + name + " ";
}

TmuxSession::~TmuxSession() {
    run_command(tmux_ + "kill-server");
    fs::remove_all(dir_);
}

void TmuxSession::start(const std::string& program, bool to_the_end, const fs::path& directory) {
    auto note = [&](const char* name) {
        std::string quoted(1, '\'');
        quoted += (dir_ / name).string();
        quoted += '\'';
        return quoted;
    };
    // Ctrl-C reaches the shell too: it must outlive it to note the status
    // (a trap, not an ignore, which the program would inherit).
    std::ofstream script(dir_ / "run.sh");
    script << "ulimit -c 0\n"
           << "trap : INT\n";
    // A shell that died of the hang-up at the moment the program exits would
    // orphan the program's process group, and the kernel's SIGCONT to it
    // then upsets a sanitizer's leak check stopping the program.
    if (to_the_end) script << "trap : HUP\n";
    script << "cd '" << (directory.empty() ? dir_ : directory).string() << "'\n"
           << "stty -g > " << note("before") << "\n"
           << program << "\n"
           << "echo $? > " << note("status.part") << "\n";
    if (!to_the_end) script << "stty -g > " << note("after") << "\n";
    // The redirect creates its file empty before echo fills it, so the rename makes the status
    // appear whole. It follows the stty note, so stty_after can be read once ended is true.
    script << "mv " << note("status.part") << " " << note("status") << "\n";
    // The sleep keeps the pane open, so that its last screen can still be captured.
    if (!to_the_end) script << "printf X\nexec sleep 600\n";
    script.close();
    started_ = run_command(tmux_ + "new-session -d -x " + std::to_string(columns_) + " -y " +
                           std::to_string(rows_) + " -s veldo 'sh " + (dir_ / "run.sh").string() +
                           "'") == "";
}

std::string TmuxSession::capture() {
    return run_command(tmux_ + "capture-pane -p -e -N -t veldo");
}

std::vector<std::string> TmuxSession::rows() {
    std::vector<std::string> result;
    std::istringstream lines(run_command(tmux_ + "capture-pane -p -t veldo"));
    for (std::string line; std::getline(lines, line);)
        result.push_back(line);
    // Indexes 0 to 24 are valid even when tmux printed fewer lines.
    result.resize(25);
    return result;
}

// After a resize the caller passes the new size; the model does not take it from the pane.
TerminalModel TmuxSession::screen(int rows, int columns) {
    TerminalModel model(rows, columns);
    model.feed_capture(capture());
    return model;
}

std::pair<int, int> TmuxSession::cursor() {
    std::istringstream in(run_command(tmux_ + "display -p -t veldo '#{cursor_y} #{cursor_x}'"));
    int row = -1, column = -1;
    in >> row >> column;
    // tmux counts from 0: an answer of "14 32" becomes row 15, column 33.
    return {row + 1, column + 1};
}

void TmuxSession::resize(int rows, int columns) {
    run_command(tmux_ + "resize-window -t veldo -x " + std::to_string(columns) + " -y " +
                std::to_string(rows));
}

void TmuxSession::keys(const std::string& keys) {
    run_command(tmux_ + "send-keys -t veldo " + keys);
}

void TmuxSession::type(const std::string& text) {
    // With -l a text such as "Enter" is typed as letters, not taken as a key name.
    if (!text.empty()) run_command(tmux_ + "send-keys -t veldo -l '" + text + "'");
    keys("Enter");
}

void TmuxSession::signal(int signal_number) {
    int process = pid();
    // A process id of 0 would send the signal to the test's own process group.
    if (process > 0) kill(process, signal_number);
}

void TmuxSession::write_to_terminal(const std::string& bytes) {
    std::string tty = run_command(tmux_ + "display -p -t veldo '#{pane_tty}'");
    // The newline that ends tmux's answer would otherwise become part of the device path.
    while (!tty.empty() && tty.back() == '\n')
        tty.pop_back();
    std::ofstream(tty, std::ios::binary) << bytes;
}

void TmuxSession::close_terminal() {
    run_command(tmux_ + "kill-server");
}

int TmuxSession::pid() {
    return std::atoi(read_text(dir_ / "pid").c_str());
}

bool TmuxSession::ended() {
    return fs::exists(dir_ / "status");
}

int TmuxSession::status() {
    // A run that has not ended in time gives -1, which no exit status from the shell can be.
    if (!wait_for([&] { return ended(); })) return -1;
    return std::atoi(read_text(dir_ / "status").c_str());
}

std::string TmuxSession::stty_before() {
    return read_text(dir_ / "before");
}

std::string TmuxSession::stty_after() {
    return read_text(dir_ / "after");
}

bool TmuxSession::wait_for(const std::function<bool()>& done, double seconds) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the time, so it is tried at least once however short the
    // limit.
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool TmuxSession::shows(const std::string& text) {
    return wait_for([&] { return capture().find(text) != std::string::npos; });
}

bool TmuxSession::end_with_keys(const std::string& keys) {
    return wait_for([&] {
        // Looking first avoids sending keys to a pane whose program is already done; each round
        // then allows half a second for the keys to work.
        if (ended()) return true;
        this->keys(keys);
        return wait_for([&] { return ended(); }, 0.5);
    });
}
