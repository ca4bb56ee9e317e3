// The interrupt flag shared by the platforms' InterruptGuard back ends.
#include "tools/ddhost/interrupt.h"

namespace ddhost {

namespace detail {
volatile std::sig_atomic_t interrupted = 0;
}  // namespace detail

bool InterruptGuard::Pending() { return detail::interrupted != 0; }

bool InterruptGuard::Take() {
    if (!detail::interrupted) return false;
    detail::interrupted = 0;
    return true;
}

}  // namespace ddhost
