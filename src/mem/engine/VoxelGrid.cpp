// The voxel grid under the space-group operators: operator table, asymmetric
// unit, and the checks that a grid can carry a data set.

#include "mem/engine/VoxelGrid.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numeric>

#include "base/Assert.h"
#include "base/IO.h"

namespace {

const char kAxis[3] = {'a', 'b', 'c'};

// Rotation element (row, col) and translation row of an operator table entry.
inline int Rot(const int* op, int row, int col) { return op[col * 4 + row]; }
inline int Trans(const int* op, int row) { return op[12 + row]; }

inline int Wrap(long long v, int n) {
  long long r = v % n;
  return static_cast<int>(r < 0 ? r + n : r);
}

std::string OperatorText(const MatrixD& op) {
  static const char* const names[] = {"x", "y", "z", ""};
  std::string text;
  op.Convert2String(3, text, names, ",", 1.0);
  return text;
}

// Smallest d with t d a whole number (within rounding of the stored
// fractions); 1 for t = 0.
int Denominator(double t) {
  for (int d = 1; d <= 1000; ++d) {
    double v = t * d;
    if (std::fabs(v - std::floor(v + 0.5)) < 1e-4) return d;
  }
  return 1;
}

// The axes that some operator mixes share one set: their divisions must be
// equal. set[i] is the smallest axis of i's set.
void CoupledAxes(const ObjVector<MatrixD>& ops, int set[3]) {
  for (int i = 0; i < 3; ++i) set[i] = i;
  for (std::size_t k = 0; k < ops.size(); ++k) {
    const MatrixD& W = *ops[k];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (i != j && std::fabs(W(i, j)) > 1e-6) {
          int a = std::min(set[i], set[j]), b = std::max(set[i], set[j]);
          for (int m = 0; m < 3; ++m)
            if (set[m] == b) set[m] = a;
        }
  }
}

// The grid that the data need: along each axis a multiple of what the
// operators' translations require, above twice the largest index of the
// reflections, at least the grid in use, and equal along mixed axes.
struct GridNeed {
  int divisor[3];
  int lowest[3];     // 2 |h|max + 1 along each axis
  int suggested[3];
  int set[3];
};

GridNeed ComputeNeed(const ObjVector<MatrixD>& ops, const int* grid, ObjVector<StructureFactor>& refl,
                     int nrefl) {
  GridNeed need;
  CoupledAxes(ops, need.set);
  int hmax[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) need.divisor[i] = 1;
  for (std::size_t k = 0; k < ops.size(); ++k)
    for (int i = 0; i < 3; ++i) need.divisor[i] = std::lcm(need.divisor[i], Denominator((*ops[k])(i, 3)));
  for (int r = 0; r < nrefl; ++r) {
    const int* h = refl[r]->hkl_[0];
    for (int c = 0; c < 3; ++c) hmax[c] = std::max(hmax[c], std::abs(h[c]));
  }
  for (int i = 0; i < 3; ++i) need.lowest[i] = 2 * hmax[i] + 1;
  for (int i = 0; i < 3; ++i) {
    if (need.set[i] != i) continue;
    int step = 1, size = 1;
    for (int m = 0; m < 3; ++m)
      if (need.set[m] == i) {
        step = std::lcm(step, need.divisor[m]);
        size = std::max({size, need.lowest[m], grid[m]});
      }
    size = (size + step - 1) / step * step;
    for (int m = 0; m < 3; ++m)
      if (need.set[m] == i) need.suggested[m] = size;
  }
  return need;
}

std::string NeedText(const GridNeed& need) {
  std::string equal;
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j)
      if (need.set[i] == need.set[j]) {
        std::string pair;
        IO::Sprintf(pair, ", with equal divisions along %c and %c", kAxis[i], kAxis[j]);
        equal += pair;
      }
  std::string text;
  IO::Sprintf(text,
              "  The data need a grid whose divisions are multiples of (%d X %d X %d)%s,\n"
              "  and at least (%d X %d X %d) to hold every reflection below the Nyquist limit:\n"
              "  for example (%d X %d X %d).\n",
              need.divisor[0], need.divisor[1], need.divisor[2], equal.c_str(), need.lowest[0], need.lowest[1],
              need.lowest[2], need.suggested[0], need.suggested[1], need.suggested[2]);
  return text;
}

// "" when the operators, as a table on this grid, contain the identity and
// are closed under composition.
std::string GroupProblem(const std::vector<int>& table, int nsym, const int* grid) {
  auto find = [&](const int* w) {
    for (int k = 0; k < nsym; ++k)
      if (SameGridAction(w, &table[16 * k], grid)) return true;
    return false;
  };
  int identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (!find(identity)) return "  The symmetry operators do not include the identity x,y,z.\n";
  for (int a = 0; a < nsym; ++a)
    for (int b = 0; b < nsym; ++b) {
      const int* A = &table[16 * a];
      const int* B = &table[16 * b];
      int w[16] = {};
      for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
          w[c * 4 + r] = Rot(A, r, 0) * Rot(B, 0, c) + Rot(A, r, 1) * Rot(B, 1, c) + Rot(A, r, 2) * Rot(B, 2, c);
      for (int r = 0; r < 3; ++r)
        w[12 + r] = Rot(A, r, 0) * Trans(B, 0) + Rot(A, r, 1) * Trans(B, 1) + Rot(A, r, 2) * Trans(B, 2) + Trans(A, r);
      w[15] = 1;
      if (!find(w)) {
        std::string text;
        IO::Sprintf(text, "  The symmetry operators are not closed: operators %d and %d combine to none of them.\n",
                    a + 1, b + 1);
        return text;
      }
    }
  return "";
}

// Largest prime factor of n > 0.
int LargestPrimeFactor(int n) {
  int largest = 1;
  for (int p = 2; static_cast<long long>(p) * p <= n; ++p)
    while (n % p == 0) {
      largest = p;
      n /= p;
    }
  return n > 1 ? std::max(largest, n) : largest;
}

// The multiple of step nearest to n (the larger one of two as near) that is
// at least `lowest` and has no prime factor above kFastPrime; 0 if there is
// none below twice n.
int NearestFastDivision(int n, int step, int lowest) {
  const long long limit = 2LL * std::max(n, lowest) + step;
  long long best = 0;
  for (long long m = step; m <= limit; m += step) {
    if (m < lowest || LargestPrimeFactor(static_cast<int>(m)) > kFastPrime) continue;
    if (best == 0 || std::llabs(m - n) <= std::llabs(best - n)) best = m;
    if (m > n) break;  // every later candidate is farther away
  }
  return static_cast<int>(best);
}

}  // namespace

std::string GridOperatorTable(const ObjVector<MatrixD>& ops, const int* grid, std::vector<int>& table) {
  table.assign(16 * ops.size(), 0);
  for (std::size_t k = 0; k < ops.size(); ++k) {
    const MatrixD& W = *ops[k];
    KORVANE_ASSERT(W.Dim(0) >= 4 && W.Dim(1) >= 4);
    int* op = &table[16 * k];
    std::string text;
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 4; ++r) {
        double v = W(r, c);
        double iv = std::floor(v + 0.5);
        if (r < 3 && !(std::fabs(v - iv) < 1e-6)) {
          IO::Sprintf(text, "  Symmetry operator %d (%s) has a rotation part that is not integral on these axes.\n",
                      static_cast<int>(k) + 1, OperatorText(W).c_str());
          return text;
        }
        op[c * 4 + r] = static_cast<int>(iv);
      }
    for (int r = 0; r < 3; ++r) {
      double v = W(r, 3) * grid[r];
      double iv = std::floor(v + 0.5);
      if (!(std::fabs(v - iv) < 1e-3)) {
        IO::Sprintf(text, "  The translation of symmetry operator %d (%s) is not a whole number of grid steps along %c.\n",
                    static_cast<int>(k) + 1, OperatorText(W).c_str(), kAxis[r]);
        return text;
      }
      op[12 + r] = static_cast<int>(iv);
    }
    op[15] = 1;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (i != j && op[j * 4 + i] != 0 && grid[i] != grid[j]) {
          IO::Sprintf(text, "  Symmetry operator %d (%s) mixes the axes %c and %c, whose divisions differ.\n",
                      static_cast<int>(k) + 1, OperatorText(W).c_str(), kAxis[j], kAxis[i]);
          return text;
        }
  }
  return "";
}

bool SameGridAction(const int* a, const int* b, const int* grid) {
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r)
      if (Rot(a, r, c) != Rot(b, r, c)) return false;
  for (int r = 0; r < 3; ++r)
    if (Wrap(Trans(a, r) - Trans(b, r), grid[r]) != 0) return false;
  return true;
}

int FindAsymmetricUnit(const int* grid, const std::vector<int>& table, int nsym, std::vector<int>& xyz,
                       std::vector<int>& mult, std::vector<int>& map) {
  const int nx = grid[0], ny = grid[1], nz = grid[2];
  const std::size_t n = static_cast<std::size_t>(nx) * ny * nz;
  // The map marks the points reached so far (-1: not yet). The lists are
  // filled once the number of voxels is known, so that they hold no more
  // memory than they need (grown point by point, their capacity would run
  // up to twice that).
  map.assign(n, -1);
  int nasym = 0;
  for (int z = 0; z < nz; ++z)
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x) {
        std::size_t v = static_cast<std::size_t>(x) + static_cast<std::size_t>(nx) * (y + static_cast<std::size_t>(ny) * z);
        if (map[v] >= 0) continue;
        for (int k = 0; k < nsym; ++k) {
          const int* op = &table[16 * k];
          int xi = Wrap(static_cast<long long>(Rot(op, 0, 0)) * x + Rot(op, 0, 1) * y + Rot(op, 0, 2) * z + Trans(op, 0), nx);
          int yi = Wrap(static_cast<long long>(Rot(op, 1, 0)) * x + Rot(op, 1, 1) * y + Rot(op, 1, 2) * z + Trans(op, 1), ny);
          int zi = Wrap(static_cast<long long>(Rot(op, 2, 0)) * x + Rot(op, 2, 1) * y + Rot(op, 2, 2) * z + Trans(op, 2), nz);
          std::size_t w = static_cast<std::size_t>(xi) + static_cast<std::size_t>(nx) * (yi + static_cast<std::size_t>(ny) * zi);
          if (map[w] < 0) map[w] = nasym;
        }
        ++nasym;
      }
  // The representatives were found in scan order, each the first point of
  // its orbit; the multiplicity is the number of points that the orbit
  // covers.
  xyz.assign(3 * static_cast<std::size_t>(nasym), 0);
  mult.assign(static_cast<std::size_t>(nasym), 0);
  int next = 0;
  std::size_t v = 0;
  for (int z = 0; z < nz; ++z)
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x, ++v) {
        const int k = map[v];
        ++mult[static_cast<std::size_t>(k)];
        if (k != next) continue;
        int* p = &xyz[3 * static_cast<std::size_t>(k)];
        p[0] = x;
        p[1] = y;
        p[2] = z;
        ++next;
      }
  return nasym;
}

std::string CheckGridForData(const ObjVector<MatrixD>& ops, const int* grid, ObjVector<StructureFactor>& refl,
                             int nrefl) {
  std::string head;
  IO::Sprintf(head, "The grid (%d X %d X %d) does not fit the data:\n", grid[0], grid[1], grid[2]);
  if (ops.empty()) return head + "  The cell has no symmetry operators.\n";
  KORVANE_ASSERT(nrefl >= 0 && static_cast<std::size_t>(nrefl) <= refl.size());
  std::string text;
  for (int i = 0; i < 3; ++i) {
    if (grid[i] > kMaxGridDivision) {
      IO::Sprintf(text, "  A grid division must not exceed %d.\n", kMaxGridDivision);
      return head + text;
    }
  }
  const int safe[3] = {std::max(grid[0], 1), std::max(grid[1], 1), std::max(grid[2], 1)};
  GridNeed need = ComputeNeed(ops, safe, refl, nrefl);
  if (grid[0] < 1 || grid[1] < 1 || grid[2] < 1) {
    return head + "  Every grid division must be at least 1.\n" + NeedText(need);
  }
  if (GridPointCount(grid) < 0) {
    // Each division is at most 2^16, so the product fits into 64 bits.
    const long long n = static_cast<long long>(grid[0]) * grid[1] * grid[2];
    IO::Sprintf(text, "  It has %lld points, more than the %d that the program can address.\n", n, INT_MAX);
    return head + text;
  }
  std::vector<int> table;
  std::string why = GridOperatorTable(ops, grid, table);
  if (why.empty()) why = GroupProblem(table, static_cast<int>(ops.size()), grid);
  if (!why.empty()) return head + why + NeedText(need);
  // Every reflection needs its own element of the half-complex transform,
  // strictly below the Nyquist limit. (Its symmetry images may lie beyond:
  // on the grid they are their aliases within the range, exactly.)
  int bad = 0, first = -1;
  for (int r = 0; r < nrefl; ++r) {
    const int* h = refl[r]->hkl_[0];
    bool out = false;
    for (int c = 0; c < 3; ++c)
      if (2LL * std::abs(h[c]) >= grid[c]) out = true;
    if (out && first < 0) first = r;
    if (out) ++bad;
  }
  if (bad == 0) return "";
  const int* h = refl[first]->hkl_[0];
  IO::Sprintf(text,
              "  %d reflection(s) lie beyond the grid's range, the first (%d %d %d): every index must\n"
              "  stay below half the grid division on its axis.\n",
              bad, h[0], h[1], h[2]);
  return head + text + NeedText(need);
}

long long GridPointCount(const int* grid) {
  for (int i = 0; i < 3; ++i)
    if (grid[i] < 1 || grid[i] > kMaxGridDivision) return -1;
  const long long n = static_cast<long long>(grid[0]) * grid[1] * grid[2];
  return n > INT_MAX ? -1 : n;
}

bool HasOriginInversion(const ObjVector<MatrixD>& ops) {
  for (std::size_t k = 0; k < ops.size(); ++k) {
    const MatrixD& W = *ops[k];
    bool inv = true;
    for (int i = 0; i < 3 && inv; ++i) {
      for (int j = 0; j < 3; ++j)
        if (std::fabs(W(i, j) - (i == j ? -1.0 : 0.0)) > 1e-6) inv = false;
      double t = W(i, 3) - std::floor(W(i, 3) + 0.5);
      if (std::fabs(t) > 1e-6) inv = false;
    }
    if (inv) return true;
  }
  return false;
}

bool FFTIsCheaper(long long nasym, long long nref, int centro, long long nvox) {
  double direct = static_cast<double>(nasym) * static_cast<double>(nref) * static_cast<double>(3 - centro);
  double n = static_cast<double>(nvox);
  return direct > 100.0 * n / std::log(n);
}

std::string SlowGridWarning(const ObjVector<MatrixD>& ops, const int* grid, ObjVector<StructureFactor>& refl,
                            int nrefl) {
  int axis = -1;
  for (int i = 0; i < 3 && axis < 0; ++i)
    if (grid[i] >= 1 && LargestPrimeFactor(grid[i]) > kFastPrime) axis = i;
  if (axis < 0 || ops.empty()) return "";
  const GridNeed need = ComputeNeed(ops, grid, refl, nrefl);
  int fast[3];
  for (int i = 0; i < 3; ++i) {
    int step = 1, lowest = 1;
    for (int m = 0; m < 3; ++m)
      if (need.set[m] == need.set[i]) {
        step = std::lcm(step, need.divisor[m]);
        lowest = std::max(lowest, need.lowest[m]);
      }
    fast[i] = LargestPrimeFactor(grid[i]) > kFastPrime ? NearestFastDivision(grid[i], step, lowest) : grid[i];
    if (fast[i] == 0) return "";
  }
  std::string text;
  IO::Sprintf(text,
              "Warning: the grid division %d along %c has the prime factor %d, which makes the Fourier\n"
              "  transforms slow. The nearest grid that the symmetry allows with no prime factor above %d\n"
              "  is (%d X %d X %d).\n",
              grid[axis], kAxis[axis], LargestPrimeFactor(grid[axis]), kFastPrime, fast[0], fast[1], fast[2]);
  return text;
}
