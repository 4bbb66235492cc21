#pragma once
// Steps of the L-BFGS run that other code (and its tests) need on their own.

#include "mem/algorithms/LineSearch.h"

class MEMData;

// The distributed vectors of the run: the slices' new densities and totals
// gathered into rho_pos_new_mp_, rho_neg_new_mp_ and rho_total_mp_, and the
// variables x = sqrt(|m rho|), which replace the current densities of each
// channel with a non-zero F000, gathered into variables_ (positive blocks of
// every slice, then negative ones). Every block stays owned by its slice.
void LbfgsAssembleVariables(MEMData& d);

// The lambda of a restart: the root search of f (CalcLambda in the run) from
// lambda, with tolerance 1e-4 and factor 4. lambda receives the last point
// the search evaluated, or, after a warning that leaves an unevaluated point
// behind, the root the search returned.
void LbfgsRestartLambda(LineSearchFunc f, void* ctx, double& lambda);
