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
// line to name.
std::string ReflectionListProblem(const ObjVector<MatrixD>& ops, const std::vector<ReadReflection>& list, int& line);
