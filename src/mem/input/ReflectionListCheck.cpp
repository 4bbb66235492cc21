// Repeated and centring-forbidden reflections of a data set.

#include "mem/input/ReflectionListCheck.h"

#include <array>
#include <cmath>
#include <map>

#include "base/IO.h"

namespace {

using Key = std::array<int, 3>;

// Compares only the 3 x 3 rotation part, within 1e-6; the translation in column 3 may be anything,
// which is how centring operators are told from the others.
bool IsIdentityRotation(const MatrixD& op) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (std::fabs(op(r, c) - (r == c ? 1.0 : 0.0)) > 1e-6) return false;
  return true;
}

// The phase h.t of a centring translation must be a whole number of turns.
bool ForbiddenByCentring(const ObjVector<MatrixD>& ops, const int* h) {
  for (std::size_t k = 0; k < ops.size(); ++k) {
    const MatrixD& op = *ops[k];
    if (!IsIdentityRotation(op)) continue;
    const double phase = h[0] * op(0, 3) + h[1] * op(1, 3) + h[2] * op(2, 3);
    // With t = (1/2, 1/2, 0), h = 1 0 0 has phase 0.5, which is 0.5 from the nearest whole number
    // and so forbidden; 1 1 0 has phase 1 and passes.
    if (std::fabs(phase - std::floor(phase + 0.5)) > 1e-6) return true;
  }
  return false;
}

// One representative of h, its symmetry equivalents h R and (unless
// friedel_rows) their Friedel mates: the greatest of them.
Key Representative(const ObjVector<MatrixD>& ops, const int* h, bool friedel_rows) {
  Key best = {h[0], h[1], h[2]};
  for (std::size_t k = 0; k < ops.size(); ++k) {
    const MatrixD& op = *ops[k];
    Key e;
    // h multiplies the matrix from the left, as a row vector; rounding rather than truncating
    // keeps a sum such as 0.9999999 from becoming 0.
    for (int c = 0; c < 3; ++c)
      e[c] = static_cast<int>(std::lround(h[0] * op(0, c) + h[1] * op(1, c) + h[2] * op(2, c)));
    const Key m = {-e[0], -e[1], -e[2]};
    if (e > best) best = e;
    // Keys compare index by index, so under the identity alone -1 2 0 and 1 -2 0 both give 1 -2 0.
    // With friedel_rows they stay apart unless an operator itself turns one into the other.
    if (!friedel_rows && m > best) best = m;
  }
  return best;
}

}  // namespace

bool SystematicallyAbsent(const ObjVector<MatrixD>& ops, const int* h) {
  for (std::size_t k = 0; k < ops.size(); ++k) {
    const MatrixD& op = *ops[k];
    bool fixed = true;
    for (int c = 0; c < 3 && fixed; ++c) {
      const double e = h[0] * op(0, c) + h[1] * op(1, c) + h[2] * op(2, c);
      fixed = std::fabs(e - h[c]) < 1e-6;
    }
    if (!fixed) continue;
    const double phase = h[0] * op(0, 3) + h[1] * op(1, 3) + h[2] * op(2, 3);
    // For a twofold screw axis with t = (0, 1/2, 0), 0 1 0 stays in place with phase 0.5 and is
    // absent; 0 2 0 has phase 1 and is not.
    if (std::fabs(phase - std::floor(phase + 0.5)) > 1e-6) return true;
  }
  return false;
}

// Stops at the first problem in list order. line follows the entry being checked, so it changes
// even when the list is sound; an empty list leaves it alone.
std::string ReflectionListProblem(const ObjVector<MatrixD>& ops, const std::vector<ReadReflection>& list, int& line,
                                  bool friedel_rows) {
  std::map<Key, std::size_t> seen;
  std::string text;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const ReadReflection& r = list[i];
    line = r.line;
    if (r.hkl[0] == 0 && r.hkl[1] == 0 && r.hkl[2] == 0)
      return "the reflection 0 0 0 is F000, which the F000 line gives; it has no place in the reflection lists";
    if (ForbiddenByCentring(ops, r.hkl)) {
      IO::Sprintf(text, "the reflection %d %d %d is forbidden by the lattice centring (its structure factor is 0)",
                  r.hkl[0], r.hkl[1], r.hkl[2]);
      return text;
    }
    // emplace keeps an existing entry, so on a repeat placed.first still leads to the index of the
    // earlier reflection, which the message names.
    const auto placed = seen.emplace(Representative(ops, r.hkl, friedel_rows), i);
    if (!placed.second) {
      const ReadReflection& first = list[placed.first->second];
      IO::Sprintf(text,
                  friedel_rows ? "the reflection %d %d %d repeats the reflection %d %d %d of line %d (the same or a symmetry "
                                 "equivalent); merge symmetry equivalents first, into one row per reflection (a "
                                 "Friedel mate may keep a row of its own)"
                               : "the reflection %d %d %d repeats the reflection %d %d %d of line %d (the same, a symmetry "
                                 "equivalent or a Friedel mate); give each reflection once",
                  r.hkl[0], r.hkl[1], r.hkl[2], first.hkl[0], first.hkl[1], first.hkl[2], first.line);
      return text;
    }
  }
  return "";
}
