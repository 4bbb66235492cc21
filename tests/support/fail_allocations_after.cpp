// Loaded into a run with LD_PRELOAD, it stands in for memory that runs out
// while the run goes on: once the file that KORVANE_FAIL_AFTER names exists
// (the run's report, say), every allocation of KORVANE_FAIL_FROM bytes or
// more (4096 when that is not set) fails, on every thread, as it would at a
// limit lowered then. The C library's own entry points serve the rest.

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>

namespace {

std::atomic<bool> g_failing{false};

std::size_t Least() {
  const char* from = std::getenv("KORVANE_FAIL_FROM");
  return from != nullptr ? std::strtoul(from, nullptr, 10) : 4096;
}

// Only the allocations that would fail look for the file, which does not
// go away once it is there.
bool FailsHere(std::size_t size) {
  if (size < Least()) return false;
  if (g_failing.load()) return true;
  const char* after = std::getenv("KORVANE_FAIL_AFTER");
  if (after == nullptr || access(after, F_OK) != 0) return false;
  g_failing.store(true);
  return true;
}

}  // namespace

#include "failing_allocator.h"
