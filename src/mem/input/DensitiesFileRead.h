#pragma once
// The check-and-read step of a densities file (".pgrid") read back as start
// or prior densities: everything is read and checked against the run before
// any slice is touched.

#include <cstdint>
#include <cstdio>
#include <vector>

namespace densities_file {

enum class Verdict { kRead, kGrid, kSets, kBroken, kTruncated, kNotNumbers, kCell, kIndices };

// What a densities file holds, as far as a run uses it.
struct Contents {
  int grid[3] = {0, 0, 0};
  int nasym = 0;
  int sets = 0;
  float cell[6] = {};
  // sets values per voxel, in the order of the asymmetric-unit voxel list.
  std::vector<float> values;
  // Position and index of the first voxel record whose index is not the
  // run's (kIndices).
  long long bad_voxel = -1;
  std::int32_t bad_index = 0;
};

// The run the file must fit.
struct RunShape {
  const int* grid;
  int nasym;
  int sets;       // density sets the writer puts into a file of this run
  int per_voxel;  // values per voxel: one per channel the run has
  const float* cell;  // the data set's a, b, c, alpha, beta, gamma
  // The voxel index the writer gives each asymmetric-unit voxel of this run,
  // in file order (nasym values); a file with indices must carry exactly
  // these, else it belongs to another choice of origin or asymmetric unit.
  const std::int32_t* indices;
};

// Reads and checks f against run; out holds what was read up to the verdict.
Verdict Read(FILE* f, const RunShape& run, Contents& out);

}  // namespace densities_file
