// Run errors: the code and statement number of a failing step.
#pragma once

#include <cstdint>
#include <exception>

using Integer = int16_t;

// A failing primitive raises this; only the error trap catches it.
struct RunError {
    Integer code;
    Integer statement;
};

// The statement number of the step now running. Every step sets it before
// it calls a primitive, and a failing primitive reports it. Each thread has
// its own: the conversion's worker threads run steps of their own, and only
// the main thread's number is ever reported.
extern thread_local constinit Integer current_statement;
inline void statement(Integer number) {
    current_statement = number;
}

// A routine's statement number while it runs: set on entry, the caller's
// number back on return, so that the caller's later steps carry the caller's
// number. An error or an ending unwinding through leaves the number as it
// stands: the error trap reports the step that failed.
class StatementScope {
  public:
    explicit StatementScope(Integer number)
        : caller_(current_statement), unwinding_(std::uncaught_exceptions()) {
        current_statement = number;
    }
    ~StatementScope() {
        if (std::uncaught_exceptions() == unwinding_) current_statement = caller_;
    }
    StatementScope(const StatementScope&) = delete;
    StatementScope& operator=(const StatementScope&) = delete;

  private:
    Integer caller_;
    int unwinding_;
};

[[noreturn]] void raise_error(int code);

// The name of an error code ("File not found"); empty for unknown codes.
const char* error_name(int code);
