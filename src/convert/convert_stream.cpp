#include "convert/convert_stream.h"

#include <csignal>
#include <exception>
#include <fcntl.h>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "convert/first_pass.h"
#include "convert/second_pass.h"
#include "text/pipe_size.h"

namespace {

// The first pass, on a thread of its own: how it ended, and what it raised.
struct FirstPassRun {
    FirstPassProgress progress{false, 0};
    FirstPassEnd end;
    std::exception_ptr failure;
};

void run_first(FileHandle input, FileHandle to_second, const ConvertShape& how, FirstPassRun& run) {
    // Its writes go to the pipe: should the second pass stop reading it, a
    // write fails there instead of ending the process.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    try {
        run.end = run_first_pass(input, to_second, how.over(how.lines, input), run.progress);
    } catch (...) {
        run.failure = std::current_exception();
    }
    try {
        file_finish_writing(to_second); // the second pass sees the end of the text
    } catch (...) {
        if (!run.failure) run.failure = std::current_exception();
    }
}

int code_of(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const RunError& error) {
        return error.code;
    } catch (...) {
        return 7; // out of memory: nothing else comes from a pass
    }
}

} // namespace

StreamEnd convert_stream(FileHandle input, FileHandle output, const ConvertShape& how) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return {StreamEnd::Kind::output_failed, 0, 67};
    // The passes hand each other blocks in few system calls.
    grow_pipe(ends[1]);
    FileHandle from_first = file_open_descriptor(ends[0], false);
    FileHandle to_second = file_open_descriptor(ends[1], true);

    FirstPassRun first;
    std::thread first_thread;
    try {
        first_thread = std::thread([&] { run_first(input, to_second, how, first); });
    } catch (const std::system_error&) {
        file_close(from_first);
        file_close(to_second);
        return {StreamEnd::Kind::output_failed, 0, 7};
    }

    StreamEnd end;
    try {
        run_second_pass(from_first, output, how.over(how.copy, from_first));
    } catch (const RunError& error) {
        end = {StreamEnd::Kind::output_failed, 0, error.code};
    }
    // The first pass may still be writing, when the second stopped early:
    // with the pipe's reading end gone, its writes fail and it ends.
    file_close(from_first);
    first_thread.join();
    file_close(to_second);
    try {
        file_close(output);
    } catch (const RunError& error) {
        if (end.kind == StreamEnd::Kind::converted)
            end = {StreamEnd::Kind::output_failed, 0, error.code};
    }

    if (end.kind != StreamEnd::Kind::converted) return end;
    unsigned long long line = first.progress.lines;
    if (first.end.line_too_long) return {StreamEnd::Kind::line_too_long, line, 0};
    if (first.failure) {
        int code = code_of(first.failure);
        // A line too long to be held is error 5 at that line; anything else
        // is the reading's failure.
        if (code == 5) return {StreamEnd::Kind::line_over_limit, line, code};
        return {StreamEnd::Kind::input_failed, line, code};
    }
    return end;
}
