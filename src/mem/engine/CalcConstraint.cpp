// The agreement of the calculated structure factors with the data after each
// structure-factor step: residuals, CONF, CONG, CONSTR, RF, wRF, the penalty,
// the generalized constraint value C and its merged derivatives.
//
// Observation i (singles, then group members) belongs to list entry
// NLEAD + i; the merged derivatives are indexed by list position, the leading
// reflections first.

#include <cmath>

#include "base/Assert.h"
#include "base/StructureFactor.h"
#include "mem/engine/Constraint.h"
#include "mem/MEMData.h"

namespace {

inline int Equivalents(const StructureFactor* sf) { return static_cast<int>(sf->phase_.size() / sf->phaseWidth_); }

}  // namespace

void MEMData::Calc_Constraint(int cycle) {
  KORVANE_ASSERT(constraints_.size() == 8);
  const double w0 = penalty_weight_;

  // Penalty of the F000 deficits and of the leading reflections. A leading
  // reflection counts like one observation of F = 0 with the mean weight w0:
  // at the full weight w0 its pull would be NREF1 + NGROUP times that of a
  // measured reflection, and the run would stall against it.
  double lead = 0.0;
  for (int r = 0; r < nlead_; ++r) {
    const StructureFactor* sf = reflections_[static_cast<std::size_t>(r)];
    lead += sf->fcalcA_ * sf->fcalcA_ + sf->fcalcB_ * sf->fcalcB_;
  }
  const double dpos = f000_pos_ - sum_rho_pos_;
  const double dneg = f000_neg_ - sum_rho_neg_;
  const double nobs_lead = static_cast<double>(nref1_) + ngroups_;
  penalty_ = w0 * (dpos * dpos + dneg * dneg) + (nobs_lead > 0.0 ? w0 * lead / nobs_lead : 0.0);

  // Single reflections.
  double conf = 0.0;
  double rnum = 0.0;
  for (int i = 0; i < nref1_; ++i) {
    const StructureFactor* sf = reflections_[static_cast<std::size_t>(nlead_ + i)];
    const double dA = fobs_re_[i] - sf->fcalcA_;
    const double dB = fobs_im_[i] - sf->fcalcB_;
    const double sw = std::sqrt(weight_[i]);
    resid_x_[i] = dA * sw;
    resid_y_[i] = dB * sw;
    conf += weight_[i] * (dA * dA + dB * dB);
    rnum += std::sqrt(dA * dA + dB * dB);
  }

  // Groups of overlapping reflections.
  double cong = 0.0;
  int j = nref1_;
  for (int g = 0; g < ngroups_; ++g) {
    const int size = group_size_[static_cast<std::size_t>(g)];
    int mult = 0;
    double sum = 0.0;
    for (int k = 0; k < size; ++k) {
      const StructureFactor* sf = reflections_[static_cast<std::size_t>(nlead_ + j + k)];
      const int m = Equivalents(sf);
      mult += m;
      if (param_.hkl0_flag_ == 0)
        sum += m * (sf->fcalcA_ * sf->fcalcA_ + sf->fcalcB_ * sf->fcalcB_);
      else
        sum += m * sf->fcalcA_;
    }
    group_mult_[static_cast<std::size_t>(g)] = mult;
    const double gc = param_.hkl0_flag_ == 0 ? std::sqrt(sum / mult) : sum / mult;
    gcalc_[g] = gc;
    const double dG = gobs_[g] - gc;
    const double x = dG * std::sqrt(gweight_[g]);
    for (int k = 0; k < size; ++k) resid_x_[j + k] = x;
    cong += gweight_[g] * dG * dG;
    rnum += std::fabs(dG);
    j += size;
  }

  // Statistics.
  const double nobs = static_cast<double>(nref1_) + ngroups_;
  conf_ = conf;
  cong_ = cong;
  constr_ = (conf + cong) / nobs;
  wrf_ = std::sqrt((conf + cong) / (sum_wfo2_ + sum_wgo2_));
  rf_ = rnum / (sum_fo_ + sum_go_);

  // The eight orders. Under ZSPA the higher orders gain weight as CONSTR
  // falls towards 1. An order whose fraction is 0 has weight exactly 0 for
  // every CONSTR, so 0 / CONSTR^k (which is not a number for CONSTR = 0) is
  // never formed for it.
  double C = 0.0;
  for (int k = 0; k < 8; ++k) {
    const double f = param_.fraction_[k];
    double lambda = f;
    if (AlgorithmOf(param_) == AlgorithmCode::kZSPA && k > 0 && f != 0.0) lambda = f / std::pow(constr_, static_cast<double>(k));
    C += constraints_[static_cast<std::size_t>(k)]->CalcDerivative(cycle, reflections_, resid_x_, resid_y_, weight_,
                                                                   gcalc_, group_size_, group_mult_, adhoc_weight_,
                                                                   lambda, param_.hkl0_flag_);
  }
  cgen_ = C;

  // Merged derivatives, by list position. The leading reflections carry the
  // derivative of their penalty term w0 (A^2 + B^2) / (NREF1 + NGROUP), so
  // that the derivatives are those of the objective that the L-BFGS run
  // minimises.
  const long long nderiv = static_cast<long long>(nlead_) + nref1_ + nref2_;
  for (long long p = 0; p < nderiv; ++p) deriv_re_[p] = deriv_im_[p] = 0.0;
  for (int r = 0; r < nlead_; ++r) {
    const StructureFactor* sf = reflections_[static_cast<std::size_t>(r)];
    deriv_re_[r] = nobs_lead > 0.0 ? 2.0 * w0 * sf->fcalcA_ / nobs_lead : 0.0;
    deriv_im_[r] = nobs_lead > 0.0 ? 2.0 * w0 * sf->fcalcB_ / nobs_lead : 0.0;
  }
  for (int k = 0; k < 8; ++k) constraints_[static_cast<std::size_t>(k)]->MergeDerivative(deriv_re_, deriv_im_);
}
