#pragma once
// A variant of the ZSPA normalisation for grids whose every point is its own
// voxel (one symmetry operator): the voxels of a slice are then a block of
// consecutive grid points, and the normalisation writes each total straight
// into that block of the whole-cell transform input, which spares the
// structure-factor step its gathering pass and the cycle a pass over
// rho_total_. rho_total_ is then left behind: the run rebuilds it
// (ThreadData::Add_Rho12) before anything else reads it.

#include "mem/engine/ThreadData.h"

// ThreadData::ZSPA_Normalize(a, b); when grid is not null, the totals go
// into grid[0 .. slice_count_ - 1] instead of rho_total_.
void ZSPA_NormalizeInto(ThreadData& s, double a, double b, double* grid);
