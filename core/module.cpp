/*
 * One process-wide atomic count, raised and lowered around each ModuleReference's lifetime.
 */
#include "core/module.h"

#include <atomic>

namespace dd {
namespace {
std::atomic<long> g_count{0};
}
void ModuleAddRef() { ++g_count; }
void ModuleRelease() { --g_count; }
long ModuleCount() { return g_count.load(); }
}  // namespace dd
