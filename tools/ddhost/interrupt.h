// Ctrl-C (and a polite termination request, where asked for) as a request to stop a long
// operation instead of ending the process. The flag is kept in interrupt.cpp; one back end
// per platform installs the handlers that set it: interrupt_posix.cpp (sigaction without
// restart, so that a read of the terminal in progress returns) and interrupt_win.cpp (the
// C runtime's signal).
#pragma once

#include <csignal>
#include <memory>

namespace ddhost {

namespace detail {
// Set by the back ends' handlers; read and cleared through InterruptGuard.
extern volatile std::sig_atomic_t interrupted;
}  // namespace detail

class InterruptGuard {
public:
    // While the guard lives SIGINT (and SIGTERM when `alsoTerminate`) only set the flag;
    // the flag starts cleared. The previous handlers come back with the guard's end.
    explicit InterruptGuard(bool alsoTerminate);
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // Whether an interrupt came since the start or since the last Take.
    static bool Pending();
    // Pending(), and clears the flag.
    static bool Take();

private:
    struct Saved;  // the back end's previous handlers
    bool alsoTerminate_;
    std::unique_ptr<Saved> saved_;
};

}  // namespace ddhost
