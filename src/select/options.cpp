#include "select/options.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "text/errors.h"
#include "text/version.h"

const char usage_text[] =
    R"(Usage: veldo [NAME]
Converts the HTML document NAME into a plain-text document beside it: the
markup goes, emphasis becomes underscores, a link line its text, a horizontal
rule a line of dashes, the title line is dropped, lines are wrapped at 80
columns, and no two blank lines follow each other. The result, lines ended by
CR LF, is NAME.ASC: the file name up to its first "." with .ASC added.

NAME is upper-cased, and .HTM is added when its file name holds no ".". Both
"\" and "/" separate directories; each part is found ignoring case.
Without NAME, veldo lists the .htm documents of the current directory and asks
for a number; Enter alone or "q" quits.

veldo runs full-screen on an 80x25 colour text screen. When standard output is
not a terminal it prints its screens as plain text, takes no pauses, and reads
menu answers as lines from standard input.

Exit status: 0 the document was converted; 1 an error ended the run, or no
document was found or named; 2 the menu was quit. Ctrl-C, SIGTERM and a
hang-up end it by that signal (a shell shows 130, 143 and 129).

  -h, --help   print this text          --version   print the version
  --           the argument after it is a name, even one starting with "-"
The options count only as the one argument. See veldo(1) for more.
)";

namespace {

// Writes all of `text` to standard output; false when it cannot (standard
// output closed, the disk full, a pipe gone).
bool write_out(std::string_view text) {
    while (!text.empty()) {
        ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

int print(std::string_view text) {
    if (write_out(text)) return exit_converted;
    std::string message = "veldo: cannot write to standard output: ";
    message += std::strerror(errno);
    message += '\n';
    // Nothing more can be done when standard error fails as well.
    [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, message.data(), message.size());
    return exit_failed;
}

} // namespace

std::optional<int> answer_options(std::vector<std::string>& arguments) {
    if (arguments.size() == 1) {
        const std::string& only = arguments[0];
        if (only == "--help" || only == "-h") return print(usage_text);
        if (only == "--version") {
            std::string line = std::string("veldo ") + program_version + "\n";
            return print(line);
        }
    }
    if (!arguments.empty() && arguments[0] == "--") arguments.erase(arguments.begin());
    return std::nullopt;
}
