// CONSTR counts as unchanged within a part in 10^9 of the stretch's first
// value: a still run moves it by rounding alone (parts in 10^15), and the
// printed value has 7 digits. Comparing with the first value, not the
// previous one, lets no slow drift pass as still.

#include "mem/ConstrStretch.h"

#include <cmath>

namespace {
constexpr double kUnchanged = 1e-9;
}  // namespace

void ConstrStretch::Clear() {
  since_ = 0;
  value_ = 0.0;
}

void ConstrStretch::Note(int cycle, double constr) {
  // A CONSTR that is not a number compares unequal and starts a stretch of
  // its own each time: never still.
  if (since_ > 0 && std::fabs(constr - value_) <= kUnchanged * std::fabs(value_)) return;
  since_ = cycle;
  value_ = constr;
}

bool ConstrStretch::StillAt(int cycles) const { return since_ > 0 && cycles - since_ >= kStillCycles; }
