#pragma once
// One Wyckoff position of a tabulated space-group setting.

#include "base/Vector.h"
#include "core/Matrix4D.h"

class Wyckoff : public Object {
 public:
  Wyckoff() : multiplicity_(0), letter_(0), siteSymmetry_{} {}
  ~Wyckoff() override {}

  int multiplicity_;        // positions in the conventional cell
  char letter_;             // Wyckoff letter; 0 when the table gives none
  char siteSymmetry_[15];   // oriented site-symmetry symbol; empty when not given
  // The representative position as an augmented matrix: rows 0 to 2 are the
  // x, y and z of the coordinate triplet (x,1/4,0 gives (1 0 0 | 0),
  // (0 0 0 | 1/4), (0 0 0 | 0)).
  Matrix4D position_;
};
