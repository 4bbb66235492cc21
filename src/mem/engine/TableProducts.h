#pragma once
// The two products of direct summation: a slice's table (one row of `count`
// values per voxel, rows `ld` apart) with the voxels' densities, giving a
// partial structure factor per reflection, and with a value per reflection,
// giving a derivative per voxel.
//
// Written out rather than left to a BLAS: they are the whole cost of a
// direct-summation cycle, and the reference BLAS that the program links (it
// takes no memory of its own, see CMakeLists.txt) runs them one scalar at a
// time. The order of every sum is fixed by the code, not by the vector width
// of the machine, so a build gives the same bits on every processor.

// sums[r] += sum over i < rows of weights[i] table[i][r], for r < count.
void AddWeightedRows(const double* table, long ld, int rows, int count, const double* weights, double* sums);

// out[i] += sum over r < count of table[i][r] v[r], for i < rows.
void AddRowDots(const double* table, long ld, int rows, int count, const double* v, double* out);
