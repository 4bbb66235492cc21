#pragma once
// The voxel grid of the unit cell under the space-group operators: the
// operator table in grid units, the asymmetric unit with its multiplicities,
// the test that a grid fits the operators and the reflections of a data set,
// and the choice between the FFT and direct summation.

#include <string>
#include <vector>

#include "base/MatrixD.h"
#include "base/StructureFactor.h"
#include "base/Vector.h"
#include "core/UnitCell.h"

// Fills table with 16 ints per operator: the operator's 4x4 elements column by
// column, the rotation rounded to integers, the translation in grid steps
// (t_x Nx, t_y Ny, t_z Nz rounded) and a final 1, so that an operator acts on
// grid coordinates as x' = R00 x + R01 y + R02 z + tx and likewise for y', z'.
// Returns "" when every operator maps the grid onto itself; otherwise the
// reason, and the table is incomplete.
std::string GridOperatorTable(const ObjVector<MatrixD>& ops, const int* grid, std::vector<int>& table);

// True when two operators of such a table have one rotation and translations
// that differ by whole cells: they move every point of the grid to the same
// place, and count as one operator on it.
bool SameGridAction(const int* a, const int* b, const int* grid);

// The asymmetric unit of the grid: scanning the grid with x fastest, every
// grid point not reached before is a representative; xyz receives its grid
// coordinates (3 ints each) and mult the size of its orbit, in the order
// found; map receives for every grid point the asymmetric-unit index of its
// representative. Returns the number of representatives. The first operator
// of the table must be the identity and the grid must map onto itself.
int FindAsymmetricUnit(const int* grid, const std::vector<int>& table, int nsym, std::vector<int>& xyz,
                       std::vector<int>& mult, std::vector<int>& map);

// Largest grid division a data set may give or the suggestion may make: far
// beyond any real grid, and small enough that sums of divisions and products
// of two of them never overflow.
constexpr int kMaxGridDivision = 65536;

// Number of points of the grid; -1 when a division is below 1 or above
// kMaxGridDivision, or the product exceeds the int range that voxel indices
// and offsets use. Each division is bounded before anything is multiplied.
long long GridPointCount(const int* grid);

// "" when the grid can carry the first nrefl reflections of the list under
// the operators; otherwise a message that says why not and names the grid
// the data need. Refused: a division below 1, more than 2^31 - 1 grid points,
// operators that do not map the grid onto itself or do not form a group, and
// a reflection with an index of at least half the grid division on its axis
// (beyond the transform's range or on a Nyquist plane, where the grid cannot
// tell the reflection from its alias).
std::string CheckGridForData(const ObjVector<MatrixD>& ops, const int* grid, ObjVector<StructureFactor>& refl,
                             int nrefl);

// Divisions whose prime factors are at most this are fast for the FFT; the
// grids the program chooses itself have none above it.
constexpr int kFastPrime = UnitCell::kFastGridPrime;

// "" when every grid division is fast for the FFT; otherwise a warning that
// names the division and the nearest grid that is fast, fits the operators
// (multiples of their translations, equal along mixed axes) and still holds
// the first nrefl reflections of the list.
std::string SlowGridWarning(const ObjVector<MatrixD>& ops, const int* grid, ObjVector<StructureFactor>& refl,
                            int nrefl);

// True when -x,-y,-z is one of the operators: then every structure factor
// is real.
bool HasOriginInversion(const ObjVector<MatrixD>& ops);

// The rule that picks the FFT: the direct sum over nasym voxels and nref
// reflections (twice the work for acentric groups, centro = 1) against
// 100 N / ln N for an FFT of N points, in double precision.
bool FFTIsCheaper(long long nasym, long long nref, int centro, long long nvox);

