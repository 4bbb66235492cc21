// The Cambridge algorithm: maximises Q = S+ + S- - lambda (C - 1) by damped
// Newton-like steps with a diagonal curvature, each projected back onto the
// two F000 totals and accepted only when Q does not fall. The starting lambda
// comes from two root searches: one for the ZSPA step that meets the
// constraint, one for the lambda that balances the channel averages.

#include <array>
#include <new>
#include <string>
#include <cmath>
#include <vector>

#include "base/AllocationFailure.h"
#include "base/IO.h"
#include "base/MemoryLimit.h"
#include "mem/algorithms/LineSearch.h"
#include "mem/Interruption.h"
#include "mem/MEMData.h"
#include "mem/engine/GridDerivatives.h"
#include "mem/engine/ParallelSlices.h"
#include "mem/engine/SliceSums.h"
#include "mem/engine/ThreadData.h"

namespace {

template <class F>
void ForEach(MEMData& m, F&& work) {
  ForEachSlice(m.nthreads_, [&](int t) { work(*m.threads_[static_cast<std::size_t>(t)]); });
}

// The start of the first root search: a small ZSPA step in the direction
// that brings CONSTR towards 1. CONSTR of exactly 1, or one that is not a
// number, gives no direction; the step then goes along -dC/drho, which is
// where C falls.
double FirstSearchStart(double constr) {
  const double e = constr - 1.0;
  if (!std::isfinite(e) || e == 0.0) return 1e-4;
  return 1e-4 * e / std::fabs(e);
}

// Structure factors, constraint and derivatives of the trial densities.
void EvaluateTrial(MEMData& m) {
  m.CalcFcalc(0);
  m.Calc_Constraint(1);
  m.DFT_Derivatives();
}

// ln|Z| of a channel with a non-zero total, 0 for an empty channel.
double LogPartition(double q, double z) { return q != 0.0 ? std::log(std::fabs(z)) : 0.0; }

// The mu1 update: each channel's offset moves half-way to ln|Z| at lambda.
// A channel whose ln|Z| is not finite (its sum under- or overflowed) keeps
// its offset rather than poisoning every later step. With
// derivatives_in_grid, dC/drho is taken from the grid on the way.
void UpdateMu1(MEMData& m, double lambda, bool derivatives_in_grid = false) {
  const auto z = SumSlices<2>(m, [lambda, derivatives_in_grid](ThreadData& s, auto& sum) {
    if (derivatives_in_grid)
      s.Calc_mu2_FromGrid(lambda, sum[0], sum[1]);
    else
      s.Calc_mu2(lambda, sum[0], sum[1]);
  });
  const double lp = LogPartition(m.f000_pos_, z[0]);
  const double ln = LogPartition(m.f000_neg_, z[1]);
  if (std::isfinite(lp)) m.mu1_pos_ = (lp + m.mu1_pos_) * 0.5;
  if (std::isfinite(ln)) m.mu1_neg_ = (ln + m.mu1_neg_) * 0.5;
}

// Gradient and curvature of the current densities; <dQ/dR> into dqdr_.
double GradientStep(MEMData& m, double lambda) {
  const double w0 = m.penalty_weight_;
  const double mp = m.mu1_pos_, mn = m.mu1_neg_;
  const auto g = SumSlices<2>(
      m, [=](ThreadData& s, auto& sum) { s.Calc_dQdL(lambda, w0, mp, mn, sum[0], sum[1]); });
  m.dqdr_ = std::sqrt((g[0] + g[1]) / m.nvox_);
  return g[0] + g[1];
}

// The damped trial step from the current densities, projected onto the F000
// totals; returns the entropies S+ and S- of the trial. With fill_grid
// (FillsGridBlocks), the totals go straight into the transform input
// instead of rho_total_, which is then left behind.
std::array<double, 2> TrialStep(MEMData& m, double d, bool fill_grid = false) {
  const auto s = SumSlices<4>(m, [d](ThreadData& t, auto& sum) {
    t.Calc_Next_Rho3(d, sum[0], sum[1], sum[2], sum[3]);
  });
  const double shift_p = m.f000_pos_ != 0.0 ? (m.f000_pos_ - s[0]) / s[2] : 0.0;
  const double shift_n = m.f000_neg_ != 0.0 ? (m.f000_neg_ - s[1]) / s[3] : 0.0;
  return SumSlices<2>(m, [&m, shift_p, shift_n, fill_grid](ThreadData& t, auto& sum) {
    t.Normalize3Entropy(shift_p, shift_n, fill_grid ? m.real_grid_ + t.slice_start_ : nullptr, sum[0], sum[1]);
  });
}

void RebuildTotals(MEMData& m) {
  ForEach(m, [](ThreadData& t) { t.Add_Rho12(); });
}

// The current densities (the last accepted ones) into the trial vectors,
// which the final structure factors and the densities file read.
void KeepCurrentDensities(ThreadData& s) {
  if (s.f000_pos_ != 0.0) s.rho_pos_new_.Init(s.rho_pos_.Data(), s.rho_pos_.Dim());
  if (s.f000_neg_ != 0.0) s.rho_neg_new_.Init(s.rho_neg_.Data(), s.rho_neg_.Dim());
  s.Add_Rho12();
}

void PrintCycle(const MEMData& m, double delta) {
  IO::Printf(" CYCLE %d: Lambda=%13.6E  <dQ/dR> = %13.6E\n", m.cycle_, m.lambda_cur_, m.dqdr_);
  IO::Printf(" CONSTR = %13.6E  CONF = %13.6E  CONG = %13.6E\n", m.constr_, m.conf_, m.cong_);
  IO::Printf("  DELTA = %13.6E    RF =  %-12.6f   wRF =  %-12.6f\n\n", delta, m.rf_, m.wrf_);
  IO::Flush();
}

bool Converged(const MEMData& m) { return std::fabs(m.constr_ - 1.0) < 1e-4 && m.dqdr_ < 1e-3; }

// Lambda control once the gradient is small: a large misfit moves lambda by
// 5 %, a small one in proportion to CONSTR.
void AdjustLambda(MEMData& m) {
  if (!(m.dqdr_ < 0.1 && m.cycle_ > 1)) return;
  const double e = m.constr_ - 1.0;
  if (std::fabs(e) > 0.1)
    m.lambda_cur_ *= e > 0.0 ? 1.05 : 0.95;
  else
    m.lambda_cur_ *= 0.2 * m.constr_ + 0.8;
}

// Damping factor limits: a rejected trial doubles it up to kMaxDamping;
// an accepted one lowers it by 5 % while it is above kMinDamping.
constexpr double kMaxDamping = 1e25;
constexpr double kMinDamping = 1e-5;

}  // namespace

double CalcC2(void* data, double lambda) {
  MEMData& m = *static_cast<MEMData*>(data);
  const auto s = SumSlices<2>(
      m, [lambda](ThreadData& t, auto& sum) { t.ZSPA_Calc_Next_Rho1(lambda, sum[0], sum[1]); });
  const double a = m.f000_pos_ != 0.0 ? m.f000_pos_ / s[0] : 0.0;
  const double b = m.f000_neg_ != 0.0 ? m.f000_neg_ / s[1] : 0.0;
  ForEach(m, [a, b](ThreadData& t) { t.ZSPA_Normalize(a, b); });
  m.CalcFcalc(0);
  m.Calc_Constraint(1);
  IO::Printf("      C = %15.7E   lambda = %15.7E\n", m.constr_ - 1.0, lambda);
  IO::Flush();
  return m.constr_ - 1.0;
}

double CalcLambda(void* data, double lambda) {
  MEMData& m = *static_cast<MEMData*>(data);
  const auto z = SumSlices<2>(m, [lambda](ThreadData& s, auto& sum) { s.Calc_mu2(lambda, sum[0], sum[1]); });
  return LogPartition(m.f000_pos_, z[0]) + LogPartition(m.f000_neg_, z[1]) - m.mu1_pos_ - m.mu1_neg_;
}

double CalcRho(void* data, double d) {
  MEMData& m = *static_cast<MEMData*>(data);
  const auto s = TrialStep(m, d);
  EvaluateTrial(m);
  m.entropy_pos_ = s[0];
  m.entropy_neg_ = s[1];
  m.q_ = s[0] + s[1] - (m.cgen_ - 1.0) * m.lambda_cur_;
  return 0.0;
}

double Calc_dQdL_Cambridge(void* data, double lambda) {
  MEMData& m = *static_cast<MEMData*>(data);
  UpdateMu1(m, lambda);
  return GradientStep(m, lambda);
}

void MEMData::AllocateCambridgeVectors() {
  ForEach(*this, [](ThreadData& t) { t.AllocateCambridgeVectors(); });
}

std::string MEMData::TakeCambridgeVectors() {
  // The vectors, and what the hand-over's results and the Cambridge run
  // take beside them for a moment (the writers' buffers, the root searches:
  // a few megabytes at most).
  double bytes = 4e6;
  for (std::size_t t = 0; t < threads_.size(); ++t) bytes += threads_[t]->CambridgeVectorBytesToTake();
  const MemoryFigures figures = ReadMemoryFigures();
  const MemoryShortfall short_now = FindMemoryShortfall(MemoryNeed{bytes, bytes}, figures);
  if (short_now.kind != MemoryLimitKind::kUnknown) return ShortfallText(short_now);
  NotePlannedPeak(figures.held, MemoryNeed{bytes, bytes});
  try {
    AllocateCambridgeVectors();
  } catch (const std::bad_alloc&) {
    // What was taken goes back: the run ends with ZSPA's densities.
    ForEach(*this, [](ThreadData& t) { t.FreeCambridgeVectors(); });
    return ShortfallText(FailureShortfall(LastAllocationFailure(), ReadMemoryFigures()));
  }
  return "";
}

void MEMData::Cambridge() {
  AllocateCambridgeVectors();
  run_.constr_stretch.Clear();
  lambda_cur_ = 1.0;
  dqdr_ = 1.0;
  cycle_ = 1;
  const int max_cycles = run_.max_cycles;
  double d = 1.0;

  // The ZSPA step that meets the constraint; its densities are those of the
  // search's last evaluation.
  double x = FirstSearchStart(constr_);
  x = LineSearch(CalcC2, this, x, 1e-9, 4.0);
  if (!std::isfinite(constr_)) {
    // The search ended on densities whose constraint is not a number; they
    // are no state to start from. The run goes on from the densities it was
    // given, with their own statistics.
    ForEach(*this, KeepCurrentDensities);
    CalcFcalc(0);
    Calc_Constraint(1);
    x = 0.0;
  }
  DFT_Derivatives();
  const auto mu = SumSlices<2>(*this, [](ThreadData& s, auto& sum) {
    s.CopyRho();
    s.Calc_mu1(sum[0], sum[1]);
  });
  mu1_pos_ = mu[0] / nvox_;
  mu1_neg_ = mu[1] / nvox_;

  // The lambda that balances the channel averages, or the ZSPA step when
  // that is larger. A candidate that is not finite is no lambda at all.
  double start = lambda_cur_;
  const double root = LineSearch(CalcLambda, this, start, 1e-9, 4.0);
  if (std::isfinite(root)) lambda_cur_ = root;
  if (std::isfinite(x) && std::fabs(x) > std::fabs(lambda_cur_)) lambda_cur_ = x;

  EvaluateTrial(*this);
  UpdateMu1(*this, lambda_cur_);
  GradientStep(*this, lambda_cur_);
  const auto s0 = SumSlices<2>(*this, [](ThreadData& s, auto& sum) { s.Calc_Partial_Entropy(sum[0], sum[1]); });
  entropy_pos_ = s0[0];
  entropy_neg_ = s0[1];
  double q_old = entropy_pos_ + entropy_neg_ - (cgen_ - 1.0) * lambda_cur_;
  q_ = q_old;
  // Entropies of the current (last accepted) densities.
  std::array<double, 2> accepted = s0;

  RunStop end = RunStop::kCycleLimit;
  // Whether the trial vectors hold a rejected trial when the loop ends.
  bool rejected = false;
  if (cycle_ < max_cycles && interruption::Requested()) end = RunStop::kInterrupted;
  // The trials fill the transform input themselves where they can, and only
  // an accepted trial gets its derivatives: a rejected one is followed by
  // another step from the same current densities, which needs none.
  const bool fill_grid = FillsGridBlocks(*this);
  if (end == RunStop::kCycleLimit && cycle_ < max_cycles) {
    for (;;) {
      const auto s = TrialStep(*this, d, fill_grid);
      if (fill_grid)
        FcalcOfFilledGrid(*this);
      else
        CalcFcalc(0);
      Calc_Constraint(1);
      entropy_pos_ = s[0];
      entropy_neg_ = s[1];
      const double q_new = s[0] + s[1] - (cgen_ - 1.0) * lambda_cur_;
      q_ = q_new;

      if (!std::isfinite(q_new) || q_old > q_new) {
        rejected = true;
        if (interruption::Requested()) {
          end = RunStop::kInterrupted;
          break;
        }
        if (d < kMaxDamping) {
          d *= 2.0;
          continue;  // again from the same current densities
        }
        // No step size raises Q: the rejected trial is not installed.
        end = RunStop::kStalled;
        break;
      }
      rejected = false;
      run_.constr_stretch.Note(cycle_, constr_);

      if (cycle_ % 10 == 0 || Converged(*this)) PrintCycle(*this, q_old - q_new);
      if (d > kMinDamping) d *= 0.95;
      if (Converged(*this)) {
        end = RunStop::kConverged;  // the accepted trial stays in the trial vectors
        break;
      }
      // An intermediate report transforms the densities again, so the
      // derivatives then go to the slices before it.
      const bool report = cycle_ % 500 == 0;
      const bool in_grid = use_fft_ && !report;
      if (in_grid)
        DerivativesIntoGrid(*this);
      else
        DFT_Derivatives();
      if (report) {
        if (fill_grid) RebuildTotals(*this);
        CalcFcalc(1);
        PostCalculation();
      }
      AdjustLambda(*this);

      // The exchange only swaps array pointers: no parallel region needed.
      for (std::size_t t = 0; t < threads_.size(); ++t) threads_[t]->SwapRho();
      UpdateMu1(*this, lambda_cur_, in_grid);
      GradientStep(*this, lambda_cur_);
      accepted = s;

      ++cycle_;
      q_old = entropy_pos_ + entropy_neg_ - (cgen_ - 1.0) * lambda_cur_;
      q_ = q_old;
      if (cycle_ >= max_cycles) break;
      if (interruption::Requested()) {
        end = RunStop::kInterrupted;
        break;
      }
    }
  }

  // The last accepted densities stand in the trial vectors, their sum in
  // rho_total_ (an intermediate report leaves logarithms there).
  if (end != RunStop::kConverged)
    ForEach(*this, KeepCurrentDensities);
  else if (fill_grid)
    RebuildTotals(*this);
  CalcFcalc(1);
  if (rejected) {
    // Statistics, entropies and Q of the kept densities, not of the
    // rejected trial.
    Calc_Constraint(1);
    entropy_pos_ = accepted[0];
    entropy_neg_ = accepted[1];
    q_ = entropy_pos_ + entropy_neg_ - (cgen_ - 1.0) * lambda_cur_;
  }
  if (end == RunStop::kStalled)
    IO::Printf(" CYCLE %d: no step size raises Q; the last accepted densities are kept.\n", cycle_);
  run_stop_ = end;
}
