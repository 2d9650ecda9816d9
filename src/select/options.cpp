/*
 * Settles the command lines that can be answered without a run. A request for the usage text or
 * the version is printed at once and yields an exit status; other arguments are left for the run,
 * less a leading "--". The test for the filter changes nothing, and has to see the arguments
 * before that "--" is taken off.
 */
#include "select/options.h"

#include <unistd.h>

#include <cstring>
#include <string_view>

#include "state/endings.h"
#include "text/version.h"
#include "text/write_fully.h"

// The declaration in options.h gives this constant external linkage; without it a const at file
// scope would be private to this file. The raw string is printed as it stands, line breaks
// included.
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
for a number; Enter alone or "q" quits. "veldo -" is a filter: standard input
to standard output (veldo - < PAGE.htm > PAGE.txt), no screen, no file made.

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

// Writes all of `text` to standard output; when it cannot (standard output
// closed, the disk full, a pipe gone) says so on standard error.
int print(std::string_view text) {
    // The result is 0 or an errno value, which strerror turns into words below.
    int error = write_fully(STDOUT_FILENO, text.data(), text.size());
    if (error == 0) return exit_converted;
    std::string message = "veldo: cannot write to standard output: ";
    message += std::strerror(error);
    message += '\n';
    // Nothing more can be done when standard error fails as well.
    write_fully(STDERR_FILENO, message.data(), message.size());
    return exit_failed;
}

} // namespace

bool filter_requested(const std::vector<std::string>& arguments) {
    return arguments.size() == 1 && arguments[0] == "-";
}

std::optional<int> answer_options(std::vector<std::string>& arguments) {
    // With a second argument these words are no longer options: "--help page" goes on to the run
    // as the text "--HELP PAGE".
    if (arguments.size() == 1) {
        const std::string& only = arguments[0];
        if (only == "--help" || only == "-h") return print(usage_text);
        if (only == "--version") {
            std::string line = std::string("veldo ") + program_version + "\n";
            return print(line);
        }
    }
    // Coming after the option tests, this lets "-- --help" name a document called "--help". One
    // "--" is removed, so "-- --" leaves "--" as the name, and "--" alone leaves no arguments,
    // which brings up the menu.
    if (!arguments.empty() && arguments[0] == "--") arguments.erase(arguments.begin());
    return std::nullopt;
}
