// Operators of the cell as text.
#include <cstdio>

#include "core/SpaceGroup.h"
#include "core/UnitCell.h"

namespace {
const char* const kXYZ[4] = {"x", "y", "z", ""};
const char* const kX123[4] = {"x1", "x2", "x3", ""};
// No fourth name: the moment part has no translation.
const char* const kMoment[4] = {"mx", "my", "mz", nullptr};
}  // namespace

void UnitCell::convertMatrix2String_xyz(const MatrixD& M, std::string& out) {
  M.Convert2String(3, out, kXYZ, ", ", 1.0);
}

void UnitCell::convertMatrix2String_xxx(const MatrixD& M, std::string& out) {
  M.Convert2String(3, out, kX123, " ", 1.0);
}

void UnitCell::convertMatrix2String_mxmymz(const MatrixD& M, std::string& out) const {
  M.Convert2String(3, out, kXYZ, ", ", 1.0);
  if (!(flags_ & _SpaceGroup::kMagnetic)) return;
  char sign[80];
  std::snprintf(sign, sizeof sign, ", %+g;  ", M(3, 3));
  out += sign;
  // A moment is an axial vector: it turns with the rotation times its
  // determinant and flips with time reversal, which is the determinant of
  // the whole 4x4 operator.
  std::string moment;
  M.Convert2String(3, moment, kMoment, ", ", M.Determinant());
  out += moment;
}
