// The requests to stop a command-line run from outside: Ctrl-C, and on POSIX
// SIGTERM and SIGHUP, on Windows the console's close, logoff and shutdown
// events. While a watch lives they only note the request; the run stops at its
// next safe point (between two passes, at the end of a wait, after a save
// file's patch) and never half way.
#pragma once

namespace keldo::platform {

class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // 0 while nothing asked the run to stop; otherwise the exit status that
    // says what did: 130 Ctrl-C, 143 a request to terminate (logoff,
    // shutdown), 129 a hang-up (the terminal or console closed).
    [[nodiscard]] int Requested() const;
    // The run has come to its end: a system that waits for the program to
    // finish before it ends it (Windows' console close) may go on.
    void Done() const;
};

}  // namespace keldo::platform
