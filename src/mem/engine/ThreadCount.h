#pragma once
// The number of threads that fits a run's size. Every parallel region ends at
// a barrier that costs microseconds, and on a small grid a thread's share of
// a pass is shorter than that: such runs are faster on fewer threads, and
// they leave the other processors to other work.

// Work of one cycle in grid-point operations: the points of the whole-cell
// grid for the FFT, the table elements (voxels x reflection entries, twice
// for acentric groups) for direct summation.
double CycleWork(bool fft, long long nvox, long long nasym, long long nref, int centro);

// The thread count for a cycle of this much work: one thread per
// kWorkPerThread, at least 1 and at most `available`.
int FittedThreadCount(int available, double work);

constexpr double kWorkPerThread = 16384.0;

// The team size of the runtime's default parallel region, as its threads
// report it (every thread stores the same count).
int RuntimeTeamSize();
