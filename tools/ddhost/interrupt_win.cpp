// InterruptGuard on Windows: the C runtime's signal, which the console's Ctrl-C and
// Ctrl-Break raise as SIGINT (SIGTERM is never raised from outside there).
#include <csignal>

#include "tools/ddhost/interrupt.h"

namespace ddhost {
namespace {

extern "C" void OnInterrupt(int signal) {
    detail::interrupted = 1;
    std::signal(signal, OnInterrupt);  // the runtime resets the handler before calling it
}

}  // namespace

struct InterruptGuard::Saved {
    using Handler = void (*)(int);
    Handler interrupt = SIG_DFL, terminate = SIG_DFL;
};

InterruptGuard::InterruptGuard(bool alsoTerminate) : alsoTerminate_(alsoTerminate), saved_(std::make_unique<Saved>()) {
    detail::interrupted = 0;
    saved_->interrupt = std::signal(SIGINT, OnInterrupt);
    if (alsoTerminate_) saved_->terminate = std::signal(SIGTERM, OnInterrupt);
}

InterruptGuard::~InterruptGuard() {
    std::signal(SIGINT, saved_->interrupt);
    if (alsoTerminate_) std::signal(SIGTERM, saved_->terminate);
}

}  // namespace ddhost
