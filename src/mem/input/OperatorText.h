#pragma once
// Symmetry operators as data sets write them, read into 4x4 matrices and
// checked before the cell takes them.

#include "core/Matrix4D.h"

// Reads the operator text (lower-cased in place) with the coordinate names
// names[0..2] and the constant name names[3] into m, its translation reduced
// into [0, 1). False when the text is not an operator of three rows, or its
// rotation part is not a whole-number matrix of determinant +1 or -1 (no
// crystallographic operator is anything else).
bool ReadSymmetryOperator(char* text, const char* const* names, Matrix4D& m);
