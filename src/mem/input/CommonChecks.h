#pragma once
// The checks that every data set passes after its reader and before the
// analysis, whatever its format ("mem", "mep", "fos", "fcf", "baymem",
// "ffo" named by an "alb" file): so that all formats are judged alike. A
// refusal names the file and, where it is known, the line.

#include <string>

#include "base/MatrixD.h"
#include "base/Vector.h"

class MEMData3D;

// Smallest and largest F000 (in all, both channels) that the analysis can
// compute with: densities of the order of F000 per voxel, their logarithms,
// squares and sums over the cell stay normal double-precision numbers.
constexpr double kMinF000 = 1e-10;
constexpr double kMaxF000 = 1e15;

// True when the data set passes; false after the refusal is printed.
bool PassCommonChecks(MEMData3D& d);

// "" when the cell p (a, b, c in angstrom, alpha, beta, gamma in degrees),
// with the standard uncertainties su (0 where none are known), has the
// metric that the operators ops require: every rotation R must map the
// metric tensor onto itself, R^T G R = G. Otherwise the problem, and (when
// item is given) the index 0 to 5 of the cell parameter it names.
std::string CellMetricProblem(const float* p, const float* su, const ObjVector<MatrixD>& ops, int* item = nullptr);
