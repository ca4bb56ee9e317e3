// InterruptGuard on Windows: the C runtime's signal, which the console's Ctrl-C and
// Ctrl-Break raise as SIGINT (SIGTERM is never raised from outside there).
#include <csignal>

#include "tools/ddhost/interrupt.h"

namespace ddhost {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;
extern "C" void OnInterrupt(int signal) {
    g_interrupted = 1;
    std::signal(signal, OnInterrupt);  // the runtime resets the handler before calling it
}

}  // namespace

struct InterruptGuard::Saved {
    using Handler = void (*)(int);
    Handler interrupt = SIG_DFL, terminate = SIG_DFL;
};

InterruptGuard::InterruptGuard(bool alsoTerminate) : alsoTerminate_(alsoTerminate), saved_(std::make_unique<Saved>()) {
    g_interrupted = 0;
    saved_->interrupt = std::signal(SIGINT, OnInterrupt);
    if (alsoTerminate_) saved_->terminate = std::signal(SIGTERM, OnInterrupt);
}

InterruptGuard::~InterruptGuard() {
    std::signal(SIGINT, saved_->interrupt);
    if (alsoTerminate_) std::signal(SIGTERM, saved_->terminate);
}

bool InterruptGuard::Pending() { return g_interrupted != 0; }

bool InterruptGuard::Take() {
    if (!g_interrupted) return false;
    g_interrupted = 0;
    return true;
}

}  // namespace ddhost
