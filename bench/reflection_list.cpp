// Time and memory of the Patterson completion's list routines on a large grid.
//
//   bench_reflection_list [grid] [group]
//
// grid: grid divisions N in each direction (default 512, box hmax = N/2 - 1);
// group: "m-3m" (48 operators, default), "mmm" (8) or "-1" (2). Prints the
// number of reflections, the time of each step (the count without the list
// first) and the peak resident memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/MatrixD.h"
#include "base/StructureFactor.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// Signed permutation matrices of the point group as 4x4 augmented operators.
void AddPointGroup(ObjVector<MatrixD>& ops, const std::string& group) {
  const int perms[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {1, 0, 2}, {0, 2, 1}, {2, 1, 0}};
  const int nperm = group == "m-3m" ? 6 : 1;
  for (int p = 0; p < nperm; ++p) {
    for (int signs = 0; signs < 8; ++signs) {
      if (group == "-1" && signs != 0 && signs != 7) continue;
      MatrixDD* m = new MatrixDD(4, 4);
      m->Initialize();
      for (int i = 0; i < 3; ++i) {
        (*m)(i, i) = 0;
      }
      for (int i = 0; i < 3; ++i) (*m)(i, perms[p][i]) = (signs >> i) & 1 ? -1 : 1;
      ops.add(m);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int grid = argc > 1 ? std::atoi(argv[1]) : 512;
  const std::string group = argc > 2 ? argv[2] : "m-3m";
  const int hmax[3] = {grid / 2 - 1, grid / 2 - 1, grid / 2 - 1};

  ObjVector<MatrixD> ops;
  AddPointGroup(ops, group);
  MatrixDD B(3, 3);
  B.Initialize();
  for (int i = 0; i < 3; ++i) B(i, i) = 1.0 / 20.0;  // a 20 angstrom cubic cell

  const long cells = (2L * hmax[0] + 1) * (2L * hmax[1] + 1) * (2L * hmax[2] + 1);
  std::printf("grid %d, group %s (%zu operators), box %ld tuples, visited flags %.1f MB\n", grid, group.c_str(),
              ops.size(), cells, cells / 8.0 / 1048576.0);
  std::printf("peak memory before: %ld MB\n", PeakMegabytes());

  // The count that the memory check makes before the completion, without
  // making the reflections.
  auto start = std::chrono::steady_clock::now();
  long counted = 0;
  StructureFactor::ScanReflectionList(ops, B, hmax, 0.0, 0.0, true, 3, [&](const int*, std::size_t) { ++counted; });
  std::printf("ScanReflectionList: %ld reflections counted in %.2f s, peak memory %ld MB\n", counted, Seconds(start),
              PeakMegabytes());

  StructureFactor proto(3);
  ObjVector<StructureFactor> list;
  start = std::chrono::steady_clock::now();
  StructureFactor::CreateReflectionList(list, proto, ops, B, hmax, 0.0, 0.0, true, 3);
  std::printf("CreateReflectionList: %zu reflections in %.2f s, peak memory %ld MB\n", list.size(), Seconds(start),
              PeakMegabytes());

  // A reference list of every 50th reflection, as observed data would be.
  ObjVector<StructureFactor> ref;
  for (std::size_t i = 0; i < list.size(); i += 50) ref.add(list[i]->Clone());
  start = std::chrono::steady_clock::now();
  const int removed = StructureFactor::RemoveDuplicate(list, ref, ops, B, 3);
  std::printf("RemoveDuplicate: %d of %zu references removed in %.2f s, %zu left, peak memory %ld MB\n", removed,
              ref.size(), Seconds(start), list.size(), PeakMegabytes());
  return 0;
}
