#pragma once
// A variant of the ZSPA normalisation for grids whose every point is its own
// voxel (one symmetry operator): the voxels of a slice are then a block of
// consecutive grid points, and the normalisation writes each total into that
// block of the whole-cell transform input as it goes, which spares the
// structure-factor step its separate gathering pass over the grid.

#include "mem/ThreadData.h"

// ThreadData::ZSPA_Normalize(a, b), and, when grid is not null, the totals
// also into grid[0 .. slice_count_ - 1].
void ZSPA_NormalizeInto(ThreadData& s, double a, double b, double* grid);
