// The objective of the L-BFGS run and its gradient with respect to the
// variables x = sqrt(|m rho|) (rho+ = x^2/m, rho- = -x^2/m):
//   f = E+ + E- + (P - 1 + C)/alpha + mu+ (q+ - S+) - mu- (q- - S-),
// E the channel's sum of m |rho| ln(rho/prior), S its weighted density sum,
// P the F000 penalty, C the generalized constraint and (alpha, mu+, mu-) the
// multipliers that the run sets. The gradient is one eighth of the exact one.
//
// The variable blocks are the slices' own current-density vectors, so the
// evaluation reads the point through the slices; the gradient's blocks follow
// the same order: positive channel of every slice, then negative channel.

#include <array>
#include <cmath>
#include <cstring>

#include "base/Assert.h"
#include "base/IO.h"
#include "mem/MEMData.h"
#include "mem/engine/GridDerivatives.h"
#include "mem/engine/ParallelSlices.h"
#include "mem/engine/SliceSums.h"
#include "mem/engine/ThreadData.h"

namespace {

// Block of slice t's negative channel in the variable and gradient vectors:
// the positive blocks, when there are any, come first.
int NegativeOffset(const MEMData& d) { return d.f000_pos_ != 0.0 ? d.nthreads_ : 0; }

// The entropy S = -E of a channel; a channel without densities has the
// entropy 0, not -0, which the progress lines and the report would print
// with its sign.
double Entropy(double e) { return e == 0.0 ? 0.0 : -e; }

void CheckBlocks(const MEMData& d, const VectorXDMP& g) {
  const int channels = (d.f000_pos_ != 0.0 ? 1 : 0) + (d.f000_neg_ != 0.0 ? 1 : 0);
  KORVANE_ASSERT(static_cast<int>(d.threads_.size()) == d.nthreads_);
  KORVANE_ASSERT(g.NumBlocks() == channels * d.nthreads_);
}

// Completes every gradient block with the constraint, penalty and
// multiplier terms once dC/drho is in the slices.
void CompleteGradient(MEMData& d, VectorXDMP& g, bool derivatives_in_grid) {
  const int nt = d.nthreads_;
  const int off = NegativeOffset(d);
  const double a = 1.0 / d.multipliers_[0];
  const double mupos = d.multipliers_[1];
  const double muneg = d.multipliers_[2];
  const double cpos = -2.0 * d.penalty_weight_ * (d.f000_pos_ - d.sum_rho_pos_);
  const double cneg = -2.0 * d.penalty_weight_ * (d.f000_neg_ - d.sum_rho_neg_);
  const bool pos = d.f000_pos_ != 0.0;
  const bool neg = d.f000_neg_ != 0.0;
  ForEachSlice(nt, [&](int t) {
    ThreadData* th = d.threads_[t];
    if (derivatives_in_grid) th->Calc_dCdR_FFT();
    if (pos) th->BFGS_Calc_dCdR(0, g.Block(t), a, mupos, cpos);
    if (neg) th->BFGS_Calc_dCdR(1, g.Block(t + off), a, muneg, cneg);
  });
}

}  // namespace

double MEMData::_evaluate(void* instance, const VectorXDMP& x, VectorXDMP& g, int n, double step) {
  return static_cast<MEMData*>(instance)->evaluate(x, g, step);
}

double MEMData::evaluate(const VectorXDMP& x, VectorXDMP& g, double step) {
  Calc_dSdR(g);
  Calc_Constraint(cycle_);
  // On the FFT way the slices take dC/drho from the grid in the region that
  // completes the gradient.
  if (use_fft_)
    DerivativesIntoGrid(*this);
  else
    DFT_Derivatives();
  CompleteGradient(*this, g, use_fft_);
  const double alpha = multipliers_[0];
  q_ = -entropy_pos_ - entropy_neg_ + (penalty_ - 1.0 + cgen_) / alpha +
       multipliers_[1] * (f000_pos_ - sum_rho_pos_) - multipliers_[2] * (f000_neg_ - sum_rho_neg_);
  return q_;
}

void MEMData::Calc_dSdR(VectorXDMP& g) {
  CheckBlocks(*this, g);
  const int off = NegativeOffset(*this);
  const bool pos = f000_pos_ != 0.0;
  const bool neg = f000_neg_ != 0.0;
  const bool fft = use_fft_;
  // One operator: the totals also go straight into the transform input.
  const bool fill = FillsGridBlocks(*this);
  // Sums per slice, added in slice order: [E+, S+, E-, S-].
  const std::array<double, 4> s = SumSlicesByIndex<4>(*this, [&](int t, std::array<double, 4>& p) {
    ThreadData* th = threads_[t];
    if (pos) th->BFGS_calc_pRho(g.Block(t), p[0], p[1]);
    if (neg) th->BFGS_calc_mRho(g.Block(t + off), p[2], p[3]);
    // The direct summation forms the total in its own region.
    if (fft) th->Add_Rho12();
    if (fill && th->slice_count_ > 0)
      std::memcpy(real_grid_ + th->slice_start_, th->rho_total_.Data(),
                  sizeof(double) * static_cast<std::size_t>(th->slice_count_));
  });
  const double epos = s[0], spos = s[1], eneg = s[2], sneg = s[3];
  sum_rho_pos_ = spos;
  sum_rho_neg_ = sneg;
  entropy_pos_ = Entropy(epos);
  entropy_neg_ = Entropy(eneg);
  if (fill)
    FcalcOfFilledGrid(*this);
  else
    CalcFcalc(0);
}

void MEMData::Calc_dCdR(VectorXDMP& g) {
  CheckBlocks(*this, g);
  Calc_Constraint(cycle_);
  DFT_Derivatives();
  CompleteGradient(*this, g, false);
}

void MEMData::debug_output(const VectorXDMP& v) {
  VectorXDMP ratio;
  ratio.Resize(v);
  double total = 0.0;
  for (int i = 0; i < ratio.NumBlocks(); ++i) {
    ratio.Block(i).Init(v.Block(i).Data(), v.Block(i).Dim());
    ratio.Block(i).Div(variables_.Block(i));
    total += ratio.Block(i).Dot(ratio.Block(i));
  }
  IO::Printf("<dQ/dR> = %15.6E\n", std::sqrt(total / nasym_));
}
