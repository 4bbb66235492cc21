// The L-BFGS run: the slices' densities become the minimiser's variables,
// and minimiser runs alternate with updates of the multipliers alpha
// (= 1/lambda), mu+ and mu- until CONSTR is 1 within the tolerance and both
// channel sums hold their F000, or the cycle limit is reached.

#include <cmath>
#include <cstdio>

#include "base/Assert.h"
#include "base/IO.h"
#include "ls/lbfgs.h"
#include "mem/algorithms/LBFGSControl.h"
#include "mem/algorithms/LBFGSRun.h"
#include "mem/algorithms/LineSearch.h"
#include "mem/Interruption.h"
#include "mem/MEMData.h"
#include "mem/engine/ParallelSlices.h"
#include "mem/engine/SliceSums.h"
#include "mem/engine/ThreadData.h"

namespace {

// Appends a vector that is a member of a slice. The extra reference keeps
// the distributed vector from ever deleting it: the slice owns it.
void AddSliceBlock(VectorXDMP& mp, VectorXD& block) {
  mp.AddBlock(&block);
  block.AddRef();
}

// Densities to variables, x = sqrt(|m rho|), in place.
void ToVariables(VectorXD& rho, const int* mult) {
  for (int i = 0; i < rho.Dim(); ++i) rho[i] = std::sqrt(std::fabs(mult[i] * rho[i]));
}

// A root-search callback that remembers the last point it was evaluated at:
// after a warning the search leaves a point in its start value that it never
// evaluated.
struct Probe {
  LineSearchFunc f;
  void* ctx;
  double last;
};

double ProbeCall(void* ctx, double x) {
  Probe* p = static_cast<Probe*>(ctx);
  p->last = x;
  return p->f(p->ctx, x);
}

// Status codes that the minimiser returns after restoring the point at the
// start of a failed line search.
bool EndedOnFailedLineSearch(int st) {
  return st < kLbfgsStopRun && st != kLbfgsCycleLimit && st != kLbfgsInterrupted;
}

}  // namespace

void LbfgsRestartLambda(LineSearchFunc f, void* ctx, double& lambda) {
  Probe probe{f, ctx, NAN};
  const double root = LineSearch(ProbeCall, &probe, lambda, 1e-4, 4.0);
  // The search leaves its last point in lambda. After a warning that point
  // was never evaluated: the returned root, the middle of the search's
  // triple, is taken instead.
  if (!(lambda == probe.last)) lambda = root;
}

void LbfgsAssembleVariables(MEMData& d) {
  const int nt = d.nthreads_;
  KORVANE_ASSERT(static_cast<int>(d.threads_.size()) == nt);
  for (int t = 0; t < nt; ++t) {
    ThreadData* th = d.threads_[t];
    AddSliceBlock(d.rho_pos_new_mp_, th->rho_pos_new_);
    if (th->HasNegative()) AddSliceBlock(d.rho_neg_new_mp_, th->rho_neg_new_);
    AddSliceBlock(d.rho_total_mp_, th->rho_total_);
  }
  if (d.f000_pos_ != 0.0) {
    for (int t = 0; t < nt; ++t) {
      ThreadData* th = d.threads_[t];
      ToVariables(th->rho_pos_, th->mult_);
      AddSliceBlock(d.variables_, th->rho_pos_);
    }
  }
  if (d.f000_neg_ != 0.0) {
    for (int t = 0; t < nt; ++t) {
      ThreadData* th = d.threads_[t];
      ToVariables(th->rho_neg_, th->mult_);
      AddSliceBlock(d.variables_, th->rho_neg_);
    }
  }
}

void MEMData::L_BFGS() {
  const int nt = nthreads_;
  // The cycle limit of the run (the progress callback, which the minimiser
  // calls with the data object alone, reads it from there too).
  const int max_cycles = run_.max_cycles;
  LbfgsAssembleVariables(*this);
  const bool pos = f000_pos_ != 0.0;
  const bool neg = f000_neg_ != 0.0;
  std::printf("start lbfgs optimization\n");
  IO::Flush();

  // Start multipliers.
  multipliers_.Resize(3);
  double& alpha = multipliers_[0];
  double& mupos = multipliers_[1];
  double& muneg = multipliers_[2];
  alpha = LbfgsStartAlpha(cgen_, nref1_ + ngroups_, param_.tolerance_);
  mupos = 0.0;
  muneg = 0.0;

  // A restart balances the channel averages of the densities read.
  if (run_.restarted) {
    lambda_cur_ = 1.0;
    double a = 0.0, b = 0.0;
    SumOverSlices(*this, a, b, [](ThreadData& t, double& sp, double& sn) { t.Calc_mu1(sp, sn); });
    mu1_pos_ = a / nvox_;
    mu1_neg_ = b / nvox_;
    // (A channel without F000 keeps its multiplier 0.)
    if (pos) mupos = -mu1_pos_;
    if (neg) muneg = -mu1_neg_;
    LbfgsRestartLambda(CalcLambda, this, lambda_cur_);
    alpha = 1.0 / lambda_cur_;
  }

  // Six correction pairs, backtracking with the sufficient-decrease test.
  lbfgs_parameter_t param;
  lbfgs_parameter_init(&param);
  param.m = kLbfgsPairs;
  param.linesearch = LBFGS_LINESEARCH_BACKTRACKING_ARMIJO;
  // The minimiser's vectors, taken once for every run of it: memory that is
  // not there ends the analysis here, before any result has been written
  // (intermediate results come at every 500th cycle).
  lbfgs_workspace work;
  work.Prepare(variables_, &param);

  LbfgsAlphaControl control;
  for (;;) {
    const int cycles_before = cycle_;
    const int st = lbfgs(nasym_, variables_, &q_, _evaluate, _progress, this, &param, &work);
    // A run that ended before its first iteration made no progress, but it
    // still counts, so that failing runs cannot repeat without end.
    if (cycle_ == cycles_before) ++cycle_;
    // The minimiser restored the point at the start of the failed search, but
    // the slices, the structure factors and the constraint still describe its
    // last (rejected) trial: evaluate once more at the restored point (its
    // gradient, which no one reads, into a spare work vector).
    if (EndedOnFailedLineSearch(st)) _evaluate(this, variables_, work.Spare(), nasym_, 0.0);

    if (LbfgsConverged(constr_, param_.tolerance_, f000_pos_, f000_neg_, sum_rho_pos_, sum_rho_neg_)) {
      run_stop_ = RunStop::kConverged;
      break;
    }
    std::printf("L-BFGS optimization terminated with status code = %d\n", st);
    IO::Flush();
    if (st >= kLbfgsStopRun) alpha = control.Update(constr_, alpha);
    LbfgsUpdateMu(st, alpha, penalty_weight_, f000_pos_, f000_neg_, sum_rho_pos_, sum_rho_neg_, mupos, muneg);
    if (interruption::Requested()) {
      run_stop_ = RunStop::kInterrupted;
      break;
    }
    if (cycle_ >= max_cycles) {
      run_stop_ = RunStop::kCycleLimit;
      break;
    }
  }

  // Structure factors of every reflection from the last evaluated
  // densities. An intermediate report leaves logarithms in the totals, so
  // the totals are formed again first.
  lambda_cur_ = 1.0 / alpha;
  ForEachSlice(nt, [this](int t) { threads_[t]->Add_Rho12(); });
  CalcFcalc(1);
}

int MEMData::_progress(void* instance, const VectorXDMP& x, const VectorXDMP& g, double fx, double xnorm,
                       double gnorm, double step, int n, int k, int ls) {
  return static_cast<MEMData*>(instance)->progress(x, g, fx, xnorm, gnorm, step, n, k, ls);
}

int MEMData::progress(const VectorXDMP& x, const VectorXDMP& g, double fx, double xnorm, double gnorm, double step,
                      int n, int k, int ls) {
  dqdr_ = gnorm / xnorm;
  ++cycle_;
  const double alpha = multipliers_[0];
  const double total = sum_rho_pos_ - sum_rho_neg_;
  IO::Printf(" CYCLE %d: step = %13.6E  <dQ/dR> = %13.6E\n", cycle_, step, dqdr_);
  IO::Printf("    mu1 = %13.6E  dq+ = %13.6E  mu2 = %13.6E  dq- = %13.6E\n", multipliers_[1],
             f000_pos_ - sum_rho_pos_, multipliers_[2], f000_neg_ - sum_rho_neg_);
  IO::Printf(" CONSTR = %13.6E    Q = %13.6E    S = %13.6E; %13.6E\n", constr_, -q_ / total, entropy_pos_ / total,
             entropy_neg_ / total);
  IO::Printf(" Lambda = %13.6E   RF =  %-12.6f  wRF =  %-12.6f\n\n", 1.0 / alpha, rf_, wrf_);
  IO::Flush();

  const LbfgsIterationState state{constr_, dqdr_, sum_rho_pos_, sum_rho_neg_, entropy_pos_, entropy_neg_,
                                  alpha,   k,     cycle_};
  const int stop = LbfgsStopTest(state, param_.tolerance_, run_.max_cycles);
  if (stop != 0) return stop;
  if (interruption::Requested()) return kLbfgsInterrupted;

  if (cycle_ % 500 == 0) {
    lambda_cur_ = 1.0 / alpha;
    CalcFcalc(1);
    PostCalculation();
  }
  return 0;
}
