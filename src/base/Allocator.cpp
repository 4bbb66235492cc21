// The allocator's settings (see Allocator.h).

#include "base/Allocator.h"

#include <malloc.h>

void SettleAllocator() {
  // Every large array a mapping of its own, given back to the system when it
  // is freed. By default the threshold rises with each large array freed,
  // and later arrays of up to 32 MB then stay in the heap when they are
  // freed.
#ifdef M_MMAP_THRESHOLD
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  // One heap for all threads: each thread that allocates would otherwise
  // reserve 64 MB of address space for a heap of its own, which counts
  // against ulimit -v and which the run never uses (the threads allocate
  // only while the slices are built).
#ifdef M_ARENA_MAX
  mallopt(M_ARENA_MAX, 1);
#endif
}
