#pragma once
// The memory a run of a grid takes once its data set has been read, held
// against what the process may still take before any of it is taken.

#include <string>

#include "base/MemoryLimit.h"

// What the memory of a run depends on besides the grid.
struct GridMemoryUse {
  int nsym = 1;                // operators
  long long nasym = 0;         // asymmetric-unit voxels; 0: the least possible, N / nsym
  bool fft = true;             // structure factors by FFT, else by the direct-summation tables
  long long nlist = 0;         // list entries the tables cover (direct summation)
  long long nderiv = 0;        // list entries with derivatives in every cycle (the FFT's spreading terms)
  long long nobs = 0;          // observed reflections (the constraints' gradients)
  bool acentric = true;        // the tables need sines as well as cosines
  int channels = 1;            // density channels (2 with a negative one)
  int work_vectors = 0;        // the algorithm's own vectors per voxel and channel
  int densities_files = 0;     // start and prior densities read from files (0, 1 or 2)
  int threads = 1;             // the team (the FFT kit's buffers are per thread)
};

// What a run of this grid takes beyond what the process holds once the data
// set has been read: the slices (densities, priors, derivatives,
// multiplicities, grid indices) with the direct-summation tables or the
// FFT's gather pointers and spreading terms, then the larger of the set-up's
// voxel map and what the analysis adds once the map has gone (the transform
// arrays, the algorithm's work vectors, the constraints' gradients, a
// densities file being read). The grid must have passed GridPointCount.
MemoryNeed GridMemoryNeed(const int* grid, const GridMemoryUse& use);

// "" when a run of the grid that needs `need` beyond what the process holds
// fits into what it may take (figures), and then the run's planned peak is
// noted (AllocationFailure.h); otherwise a message that says how much the
// run needs and what limits it.
std::string GridMemoryProblem(const int* grid, const MemoryNeed& need, const MemoryFigures& figures);
