#pragma once
// Steps of the L-BFGS run that other code (and its tests) need on their own.

class MEMData;

// The distributed vectors of the run: the slices' new densities and totals
// gathered into rho_pos_new_mp_, rho_neg_new_mp_ and rho_total_mp_, and the
// variables x = sqrt(|m rho|), which replace the current densities of each
// channel with a non-zero F000, gathered into variables_ (positive blocks of
// every slice, then negative ones). Every block stays owned by its slice.
void LbfgsAssembleVariables(MEMData& d);
