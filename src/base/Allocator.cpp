// The allocator's settings (see Allocator.h).

#include "base/Allocator.h"

#include <malloc.h>
#include <sys/resource.h>

void SettleAllocator() {
  // Every large array a mapping of its own, given back to the system when it
  // is freed. By default the threshold rises with each large array freed,
  // and later arrays of up to 32 MB then stay in the heap when they are
  // freed.
#ifdef M_MMAP_THRESHOLD
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  // Under an address-space limit, one heap for all threads: each thread that
  // allocates would otherwise reserve 64 MB of address space for a heap of
  // its own, which counts against the limit and which the run never fills.
  // Without the limit the threads keep heaps of their own: the transforms
  // take buffers on every thread in every cycle, and one heap would make
  // them wait for each other (a cycle 5 to 10 % slower on eight threads).
#ifdef M_ARENA_MAX
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) mallopt(M_ARENA_MAX, 1);
#endif
}

double HeapBlockBytes(std::size_t request) {
  constexpr std::size_t kHeader = 8, kStep = 16, kLeast = 32;
  const std::size_t block = (request + kHeader + kStep - 1) / kStep * kStep;
  return static_cast<double>(block < kLeast ? kLeast : block);
}
