// A program running in a real terminal: a tmux pane of 80x25 (or the size
// given) on a private tmux server. The pane runs a script that notes
// `stty -g` before and after the program and its exit status, then prints an
// "X" at the cursor (to show the attributes the program left). Tests wait by
// polling with a time limit.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/terminal_model.h"

// Runs a shell command line; its output and error output.
std::string run_command(const std::string& command);
std::string read_text(const std::filesystem::path& path);
bool tmux_missing();

class TmuxSession {
  public:
    explicit TmuxSession(int rows = 25, int columns = 80);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // The session's own folder: the notes go there, and programs run there
    // unless `directory` says otherwise.
    const std::filesystem::path& dir() const { return dir_; }

    // Starts `program` (a shell command line), in `directory` or else the
    // session's folder; a program given the argument "pid" writes its process
    // id to the session's folder. With `to_the_end`, the shell outlives a
    // hang-up of the terminal and ends right after the program (nothing is
    // left to show on a closed terminal). False when tmux would not start.
    void start(const std::string& program, bool to_the_end = false,
               const std::filesystem::path& directory = {});
    bool started() const { return started_; }
    std::string capture(); // with colours (-e)
    // The 25 rows of the pane as plain text.
    std::vector<std::string> rows();
    TerminalModel screen(int rows = 25, int columns = 80);
    std::pair<int, int> cursor(); // row and column from 1
    void resize(int rows, int columns);
    void keys(const std::string& keys); // tmux key names
    void type(const std::string& text); // literal text, then Enter
    void signal(int signal_number);
    // Writes `bytes` to the pane's terminal, as a program in it would.
    void write_to_terminal(const std::string& bytes);
    void close_terminal(); // the tmux server goes, and with it the pane
    int pid();
    bool ended();
    int status();
    std::string stty_before();
    std::string stty_after();

    // Polls until `done` holds; false after `seconds`.
    static bool wait_for(const std::function<bool()>& done, double seconds = 30);
    bool shows(const std::string& text);
    // Sends the keys again and again until the program ends: a key typed a
    // moment before a pause or the Break ending began does not count there.
    bool end_with_keys(const std::string& keys);

  private:
    std::filesystem::path dir_;
    std::string tmux_;
    int rows_, columns_;
    bool started_ = false;
};
