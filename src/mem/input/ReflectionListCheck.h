#pragma once
// Checks of a data set's reflection list against its space group, before the
// list is expanded by symmetry: a reflection given twice (directly, as a
// symmetry equivalent or as a Friedel mate) would count twice with values
// that cannot both be met, and one that the lattice centring forbids has a
// calculated value of 0 whatever the densities.

#include <string>
#include <vector>

#include "base/MatrixD.h"
#include "base/Vector.h"

struct ReadReflection {
  int hkl[3];
  int line;  // the data-set line that gave it
};

// "" when the list is sound; otherwise the problem, and line holds the
// line to name. With friedel_rows a Friedel mate (not a symmetry equivalent)
// of a reflection is a reflection of its own, as where a format lists the
// two of an anomalous pair as separate rows.
std::string ReflectionListProblem(const ObjVector<MatrixD>& ops, const std::vector<ReadReflection>& list, int& line,
                                  bool friedel_rows = false);

// True when the structure factor of h is 0 by symmetry in the group of ops:
// some operator leaves h in place (h R = h) while its translation t gives a
// phase t.h that is not a whole number of turns. Lattice centring is the
// case R = 1.
bool SystematicallyAbsent(const ObjVector<MatrixD>& ops, const int* h);
