// InterruptGuard on POSIX: sigaction without SA_RESTART, so that a blocking read of the
// terminal returns when the user presses Ctrl-C.
#include <signal.h>

#include <csignal>

#include "tools/ddhost/interrupt.h"

namespace ddhost {
namespace {

extern "C" void OnInterrupt(int) { detail::interrupted = 1; }

}  // namespace

struct InterruptGuard::Saved {
    struct sigaction interrupt {}, terminate {};
};

InterruptGuard::InterruptGuard(bool alsoTerminate) : alsoTerminate_(alsoTerminate), saved_(std::make_unique<Saved>()) {
    detail::interrupted = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a read in progress returns
    sigaction(SIGINT, &action, &saved_->interrupt);
    if (alsoTerminate_) sigaction(SIGTERM, &action, &saved_->terminate);
}

InterruptGuard::~InterruptGuard() {
    sigaction(SIGINT, &saved_->interrupt, nullptr);
    if (alsoTerminate_) sigaction(SIGTERM, &saved_->terminate, nullptr);
}

}  // namespace ddhost
