// Loaded into a run with LD_PRELOAD, it stands in for memory that runs out
// on the worker threads alone: every allocation of 1 MB or more that a
// thread other than the main one makes fails, as it would at a limit. The
// C library's own entry points serve the rest.

#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>

namespace {

bool FailsHere(std::size_t size) {
  return size >= (std::size_t{1} << 20) && syscall(SYS_gettid) != getpid();
}

}  // namespace

#include "failing_allocator.h"
