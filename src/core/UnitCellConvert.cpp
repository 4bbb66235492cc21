// Operators and transformations given as text.
#include "core/UnitCell.h"

bool UnitCell::convertXYZ2Matrix_Q4(char* text, Matrix4D& M) {
  static const char* const names[] = {"x", "y", "z", "q"};
  return M.SetFromString(text, names, 3, false);
}

bool UnitCell::convertABC2Matrix_P4(char* text, Matrix4D& M) {
  static const char* const names[] = {"a", "b", "c", "q"};
  Matrix4D X;
  const bool ok = X.SetFromString(text, names, 3, false);
  // The text gives the new axes as sums of the old ones, row by row; the
  // matrix that acts on coordinates is its transpose. The origin shift in the
  // fourth column is taken as written.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) M(i, j) = X(j, i);
  for (int i = 0; i < 4; ++i) M(i, 3) = X(i, 3);
  return ok;
}
