#pragma once
// The number of voxels of the asymmetric unit, counted without mapping the
// grid: the memory a run needs follows from it, and it must be known before
// the grid's map (4 bytes a point) is taken.

#include <vector>

#include "base/MatrixD.h"
#include "base/Vector.h"

// The number of grid points that one operator of an operator table (see
// GridOperatorTable) leaves where they are: the solutions x of
// (R - I) x + t = 0, each row modulo its axis's division.
long long FixedGridPoints(const int* op, const int* grid);

// The number of orbits of the grid's points under the nsym operators of the
// table, which must form a group on the grid (as CheckGridForData demands):
// by Burnside's lemma, the mean number of points an operator leaves in place,
// operators that differ by a lattice translation taken once (they act alike
// on the grid). It is the number of voxels
// FindAsymmetricUnit finds. Returns -1 when the sum is no multiple of the
// number of distinct actions (the operators are no group).
long long CountGridOrbits(const std::vector<int>& table, int nsym, const int* grid);

// The same for the operators themselves: their table on the grid, then its
// orbits. -1 when an operator does not map the grid onto itself (no table)
// or the count finds no group.
long long CountGridOrbits(const ObjVector<MatrixD>& ops, const int* grid);
