// The Patterson completion counted before it is made (see CompletionSize.h).

#include "mem/input/CompletionSize.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "base/Allocator.h"

namespace {

// The lists of pointers the completion holds at once beside its reflections
// while it makes, sorts and prunes them: a list that grows (twice its size
// when it has just doubled) and the one it grows from, the sort's two
// arrays, and the list being pruned with the one it is pruned into.
constexpr double kPointerLists = 7.0;
// The heap's own slack beside the blocks counted: the room it keeps at its
// top, the lists of the data set's reflections made again beside the
// completion, and what the order of frees leaves between blocks (measured:
// up to 0.03 % of the blocks).
constexpr double kHeapSlack = 1e6;
constexpr double kHeapSlackShare = 0.005;

// Index j of the image R^T h of h under the operator W.
double ImageIndex(const MatrixD& W, const int* h, int j) {
  return std::floor(W(0, j) * h[0] + W(1, j) * h[1] + W(2, j) * h[2] + 0.5);
}

// The largest of the images R^T h under ops: the same for every reflection
// of the orbit, which it names (ops form a group).
std::array<int, 3> OrbitName(const int* h, const ObjVector<MatrixD>& ops) {
  std::array<int, 3> best = {h[0], h[1], h[2]};
  for (std::size_t k = 0; k < ops.size(); ++k) {
    std::array<int, 3> y;
    for (int j = 0; j < 3; ++j) y[static_cast<std::size_t>(j)] = static_cast<int>(ImageIndex(*ops[k], h, j));
    best = std::max(best, y);
  }
  return best;
}

}  // namespace

bool OrbitInBox(const int* h, const ObjVector<MatrixD>& ops, const int* hmax) {
  for (std::size_t k = 0; k < ops.size(); ++k)
    for (int j = 0; j < 3; ++j)
      if (std::fabs(ImageIndex(*ops[k], h, j)) > hmax[j]) return false;
  return true;
}

CompletionSize CountCompletion(const ObjVector<MatrixD>& patterson, const ObjVector<MatrixD>& own, const MatrixD& B,
                               const int* hmax, const ObjVector<StructureFactor>& data) {
  CompletionSize size;
  StructureFactor::AbsenceTest absent(own, 3);
  const double object = HeapBlockBytes(sizeof(StructureFactor));
  StructureFactor::ScanReflectionList(patterson, B, hmax, 0.0, 0.0, true, 3, [&](const int* h, std::size_t m) {
    // Every orbit is made before the cut ones are dropped, and a dropped
    // one leaves its blocks in the heap, where later blocks of other sizes
    // do not fit: it is counted as held.
    // Each reflection holds m index tuples and m phase entries of two
    // doubles, exactly (the lists release what growth left over); for a
    // kept one the equivalents in the data set's group with their Friedel
    // mates are again the Patterson group's orbit.
    size.kept += object + HeapBlockBytes(3 * sizeof(int) * m) + HeapBlockBytes(2 * sizeof(double) * m);
    if (!OrbitInBox(h, patterson, hmax)) return;
    ++size.reflections;
    if (absent(h)) ++size.leading;
  });
  // A reflection of the data set stands for the Patterson group's orbit of
  // its representative (its equivalents with their Friedel mates), which
  // the box holds when it lies wholly inside; the completion adds it but
  // once. A data set may keep a Friedel mate in a row of its own (an "fcf"
  // file): both rows stand for one orbit, which is counted once.
  std::vector<std::array<int, 3>> covered;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const int* h = data[i]->hkl_[0];
    if (OrbitInBox(h, patterson, hmax) && !absent(h)) covered.push_back(OrbitName(h, patterson));
  }
  std::sort(covered.begin(), covered.end());
  size.covered = std::unique(covered.begin(), covered.end()) - covered.begin();
  size.kept += kHeapSlack + kHeapSlackShare * size.kept;
  // The box's visited marks, a bit per index tuple, while the orbits are
  // found.
  double cells = 1.0;
  for (int i = 0; i < 3; ++i) cells *= 2.0 * hmax[i] + 1.0;
  size.building = kPointerLists * sizeof(void*) * static_cast<double>(size.reflections) + cells / 8.0;
  return size;
}
