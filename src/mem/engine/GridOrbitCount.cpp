// The asymmetric unit's size by Burnside's lemma (see GridOrbitCount.h).
//
// The points an operator fixes solve A x = b with A = R - I and b = -t, each
// row modulo the division of its axis. Axes whose divisions differ are never
// mixed by an operator (the table refuses such a grid), so the system falls
// apart into one system per division. Each is brought to diagonal form by
// unimodular row and column operations, U A V = D, which neither add nor
// lose solutions (V permutes the points of the grid, U the equations); then
// d y = c (mod N) has gcd(d, N) solutions when that divides c, and none
// otherwise.

#include "mem/engine/GridOrbitCount.h"

#include <cstdlib>
#include <numeric>
#include <utility>

#include "mem/engine/VoxelGrid.h"

namespace {

// A square system of at most three equations with its right-hand sides.
struct System {
  int size = 0;
  long long a[3][3] = {};
  long long b[3] = {};
};

// Moves the entry of least magnitude of the lower-right block from (t, t)
// onward to (t, t); false when the block is zero.
bool PivotSmallest(System& s, int t) {
  int pi = -1, pj = -1;
  for (int i = t; i < s.size; ++i)
    for (int j = t; j < s.size; ++j)
      if (s.a[i][j] != 0 && (pi < 0 || std::llabs(s.a[i][j]) < std::llabs(s.a[pi][pj]))) {
        pi = i;
        pj = j;
      }
  if (pi < 0) return false;
  for (int j = 0; j < s.size; ++j) std::swap(s.a[t][j], s.a[pi][j]);
  std::swap(s.b[t], s.b[pi]);
  for (int i = 0; i < s.size; ++i) std::swap(s.a[i][t], s.a[i][pj]);
  return true;
}

// Clears row t and column t beside the pivot; false when a remainder is
// left, which the next, smaller pivot takes on.
bool ClearBeside(System& s, int t) {
  bool clear = true;
  const long long p = s.a[t][t];
  for (int i = t + 1; i < s.size; ++i) {
    const long long q = s.a[i][t] / p;
    for (int j = t; j < s.size; ++j) s.a[i][j] -= q * s.a[t][j];
    s.b[i] -= q * s.b[t];
    if (s.a[i][t] != 0) clear = false;
  }
  for (int j = t + 1; j < s.size; ++j) {
    const long long q = s.a[t][j] / p;
    for (int i = t; i < s.size; ++i) s.a[i][j] -= q * s.a[i][t];
    if (s.a[t][j] != 0) clear = false;
  }
  return clear;
}

// Solutions of the system modulo n over (Z_n)^size.
long long Solutions(System s, long long n) {
  for (int t = 0; t < s.size; ++t) {
    // Each round leaves a remainder smaller than the pivot, so this ends.
    while (PivotSmallest(s, t) && !ClearBeside(s, t)) {
    }
  }
  long long count = 1;
  for (int t = 0; t < s.size; ++t) {
    const long long g = std::gcd(std::llabs(s.a[t][t]), n);  // gcd(0, n) = n
    const long long c = ((s.b[t] % n) + n) % n;
    if (c % g != 0) return 0;
    count *= g;
  }
  return count;
}

}  // namespace

long long FixedGridPoints(const int* op, const int* grid) {
  // op holds the rotation column by column, then the translation.
  auto rot = [op](int r, int c) { return static_cast<long long>(op[c * 4 + r]); };
  bool done[3] = {false, false, false};
  long long count = 1;
  for (int first = 0; first < 3; ++first) {
    if (done[first]) continue;
    System s;
    int axes[3];
    for (int k = first; k < 3; ++k)
      if (!done[k] && grid[k] == grid[first]) {
        axes[s.size++] = k;
        done[k] = true;
      }
    for (int i = 0; i < s.size; ++i) {
      for (int j = 0; j < s.size; ++j) s.a[i][j] = rot(axes[i], axes[j]) - (i == j ? 1 : 0);
      s.b[i] = -static_cast<long long>(op[12 + axes[i]]);
    }
    count *= Solutions(s, grid[first]);
    if (count == 0) return 0;
  }
  return count;
}

long long CountGridOrbits(const std::vector<int>& table, int nsym, const int* grid) {
  if (nsym < 1) return -1;
  // Operators that differ by a lattice translation (x+1,y,z beside x,y,z)
  // are one element of the group that acts on the grid: the map reaches the
  // same points through either, and Burnside's lemma takes each element
  // once. (The closure check compares operators with the same test.)
  long long fixed = 0;
  int distinct = 0;
  for (int k = 0; k < nsym; ++k) {
    const int* op = &table[16 * static_cast<std::size_t>(k)];
    bool repeated = false;
    for (int j = 0; j < k && !repeated; ++j)
      repeated = SameGridAction(&table[16 * static_cast<std::size_t>(j)], op, grid);
    if (repeated) continue;
    ++distinct;
    fixed += FixedGridPoints(op, grid);
  }
  return fixed % distinct == 0 ? fixed / distinct : -1;
}

long long CountGridOrbits(const ObjVector<MatrixD>& ops, const int* grid) {
  std::vector<int> table;
  if (!GridOperatorTable(ops, grid, table).empty()) return -1;
  return CountGridOrbits(table, static_cast<int>(ops.size()), grid);
}
