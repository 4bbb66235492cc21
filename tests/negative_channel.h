#pragma once
// A slice holds no negative-channel vectors when the data set has no
// negative channel; test code that sums or compares both channels reads the
// absent channel's trial densities as zeros, as the kernels do.

#include "mem/engine/ThreadData.h"

inline double NegativeTrial(const ThreadData& s, int i) { return s.HasNegative() ? s.rho_neg_new_[i] : 0.0; }

// True when no negative-channel array of the slice holds memory.
inline bool HoldsNoNegativeChannel(const ThreadData& s) {
  return s.prior_neg_ == nullptr && s.rho_neg_.Dim() == 0 && s.rho_neg_new_.Dim() == 0 && s.grad_neg_.Dim() == 0 &&
         s.step_neg_.Dim() == 0;
}
