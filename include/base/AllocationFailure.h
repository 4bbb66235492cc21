#pragma once
// The last allocation that failed: how much it asked for and what the
// process held at that moment. A run that ends for memory tells the user
// these figures, which say how far a limit must be raised, rather than an
// estimate made before the run began.

#include "base/MemoryLimit.h"

struct AllocationFailure {
  bool known = false;  // false until an allocation has failed
  double bytes = 0.0;  // what the failed allocation asked for
  ProcessMemory held;  // what the process held when it failed
};

// Notes a failed allocation of `bytes`. Allocates nothing (memory has just
// run out) and may be called from several threads at once.
void NoteAllocationFailure(double bytes);

// Notes a failed allocation of `bytes`, then throws std::bad_alloc.
[[noreturn]] void ThrowAllocationFailure(double bytes);

// The last failure noted.
AllocationFailure LastAllocationFailure();

// What the run plans to hold at its peak, from a memory check that passed:
// what the process held then with the need it checked (zero before any
// check). A failure then names the larger of this and what it held with the
// allocation, so that a limit raised to the figure lets the whole run pass,
// not only the allocation that failed.
void NotePlannedPeak(const ProcessMemory& held, const MemoryNeed& need);
ProcessMemory PlannedPeak();

// The limit that a failed allocation ran into, in that limit's measure:
// the one that what the process held then, with the allocation, exceeds
// (now holds the limits); else the machine's memory. What it needs is the
// larger of that and the run's planned peak.
MemoryShortfall FailureShortfall(const AllocationFailure& failure, const MemoryFigures& now);

// A reserve of address space, taken at the start and given back when memory
// has run out, so that the figures of the failure can still be read and
// said (the files they come from are read into strings). Never written: it
// holds no memory, only room to map some.
void KeepMemoryReserve();
void ReleaseMemoryReserve();
