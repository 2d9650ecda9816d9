#include <string>
#include <unistd.h>

#include "convert/convert_stream.h"
#include "run/run.h"
#include "text/errors.h"
#include "text/pipe_size.h"
#include "text/write_fully.h"

namespace {

std::string failure_text(const char* what, int code) {
    std::string text = what;
    text += ": ";
    text += *error_name(code) ? error_name(code) : "failure";
    text += " (error " + std::to_string(code) + ")";
    return text;
}

// What ended a filter early, in the one line standard error gets.
std::string ending_text(const StreamEnd& end) {
    switch (end.kind) {
    case StreamEnd::Kind::converted: return {};
    case StreamEnd::Kind::line_too_long:
        return "line " + std::to_string(end.line) + " is longer than " +
               std::to_string(longest_document_line) + " characters";
    case StreamEnd::Kind::line_over_limit:
        return "line " + std::to_string(end.line) + " is longer than " + std::to_string(text_max) +
               " bytes";
    case StreamEnd::Kind::input_failed: return failure_text("reading standard input", end.code);
    case StreamEnd::Kind::output_failed: return failure_text("writing standard output", end.code);
    }
    return {};
}

} // namespace

int run_filter(const ConvertShape& shape) {
    StreamEnd end;
    int input_fd = dup(STDIN_FILENO);
    int output_fd = dup(STDOUT_FILENO);
    if (input_fd < 0 || output_fd < 0) {
        end = {input_fd < 0 ? StreamEnd::Kind::input_failed : StreamEnd::Kind::output_failed, 0,
               52};
        if (input_fd >= 0) close(input_fd);
        if (output_fd >= 0) close(output_fd);
    } else {
        // A document or a text that goes through a pipe goes in large
        // pieces. With pipes of the usual 64 KiB, a 200 MiB document took
        // half as long again when it came from a pipe, a tenth longer when
        // its text went into one, and twice as long through both.
        grow_pipe(input_fd);
        grow_pipe(output_fd);
        FileHandle input = file_open_descriptor(input_fd, false);
        FileHandle output = file_open_descriptor(output_fd, true);
        end = convert_stream(input, output, shape);
        file_close_all();
    }
    if (end.kind == StreamEnd::Kind::converted) return exit_converted;
    std::string line = "veldo: " + ending_text(end) + "\n";
    write_fully(STDERR_FILENO, line.data(), line.size());
    return exit_failed;
}
