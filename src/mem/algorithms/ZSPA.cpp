// The zeroth-order single-pixel approximation (ZSPA), the default algorithm:
// each cycle multiplies every voxel density by exp(-lambda q dC/drho),
// renormalises each channel to its F000 total and keeps the trial unless both
// C and CONSTR rose. lambda is halved after each rejection and grown by the
// factor 1 + t after each acceptance, never back to the value at which the
// last series of rejections began.
//
// After more than 20 rejections in a row the run starts over once from its
// first cycle with the lambda it has reached, writes intermediate results and
// hands over to the Cambridge algorithm, whose vectors it takes first, where
// they fit into memory (else the analysis ends with the restart's
// densities). That restart does not fall back again: when it, too, stalls,
// the hand-over follows at once, so every run is bounded by the cycle limit.
// The screen says each step as it comes, and the run state keeps the cycles
// for the report and the last lines.

#include <fftw3.h>

#include <array>
#include <cmath>
#include <string>

#include "base/IO.h"
#include "base/StructureFactor.h"
#include "mem/Interruption.h"
#include "mem/MEMData.h"
#include "mem/engine/GridDerivatives.h"
#include "mem/engine/SliceSums.h"
#include "mem/algorithms/ZSPAKernels.h"

namespace {

// The state of the one-pass trials (a data set with the positive channel
// alone, structure factors by FFT). Their densities are kept unnormalised:
// the normalisation factor q+ / (weighted sum) applies to the structure
// factors as they are read from the transform, and to the densities once,
// when the run hands them on. The next trial needs no factor, since its own
// normalisation divides any factor out again.
struct OnePass {
  bool on = false;
  double trial_scale = 1.0;    // factor of the trial densities
  double current_scale = 1.0;  // factor of the current (accepted) densities
  // dC/drho of the current densities is still in the whole-cell grid: the
  // next trial reads it from there (and keeps it in the slices on the way).
  bool derivatives_in_grid = false;
};

bool OnePassTrial(MEMData& d, OnePass& p) {
  const double lambda = d.run_.zspa_lambda;
  const bool in_grid = p.derivatives_in_grid;
  const bool block = FillsGridBlocks(d);
  // One operator: the trial densities go straight into the transform input
  // (every grid point is its own voxel, in grid order); otherwise into the
  // totals that the grid gathers from.
  const std::array<double, 1> sum = SumSlicesByIndex<1>(d, [&d, lambda, in_grid, block](int t, std::array<double, 1>& s) {
    ThreadData& slice = *d.threads_[t];
    double* out = block ? d.real_grid_ + slice.slice_start_ : slice.rho_total_.Data();
    s[0] = slice.ZSPA_TrialFill(lambda, out, in_grid);
  });
  p.derivatives_in_grid = false;
  if (!std::isfinite(sum[0])) return false;
  p.trial_scale = d.f000_pos_ / sum[0];
  if (block) {
    FcalcOfFilledGrid(d);
  } else {
    d.CalcFcalc(0);
  }
  // The structure factors of the normalised densities.
  const long count = static_cast<long>(d.nlead_) + d.nref1_ + d.nref2_;
  for (long j = 0; j < count; ++j) {
    StructureFactor* sf = d.reflections_[static_cast<std::size_t>(j)];
    sf->fcalcA_ *= p.trial_scale;
    sf->fcalcB_ *= p.trial_scale;
  }
  d.Calc_Constraint(d.cycle_);
  return true;
}

// One trial from the current densities with the working lambda. Returns
// false when the trial densities are not finite.
bool Trial(MEMData& d, OnePass& p) {
  if (p.on) return OnePassTrial(d, p);
  double sp = 0.0, sn = 0.0;
  const double lambda = d.run_.zspa_lambda;
  SumOverSlices(d, sp, sn, [lambda](ThreadData& t, double& a, double& b) { t.ZSPA_Calc_Next_Rho1(lambda, a, b); });
  if (!std::isfinite(sp) || !std::isfinite(sn)) return false;
  const double a = d.f000_pos_ / sp;
  const double b = d.f000_neg_ != 0.0 ? d.f000_neg_ / sn : 0.0;
  if (d.use_fft_ && d.nasym_ == d.nvox_) {
    // One operator: every grid point is its own voxel, in grid order, so the
    // normalisation fills the transform input itself (rho_total_ is rebuilt
    // by the end step).
    ForEachSlice(d.nthreads_, [&d, a, b](int t) {
      ThreadData& s = *d.threads_[t];
      ZSPA_NormalizeInto(s, a, b, d.real_grid_ + s.slice_start_);
    });
    fftw_execute(d.plan_r2c_);
    d.CalcFcalc_impl(0);
  } else {
    ForEachSlice(d.nthreads_, [&d, a, b](int t) { d.threads_[t]->ZSPA_Normalize(a, b); });
    d.CalcFcalc(0);
  }
  d.Calc_Constraint(d.cycle_);
  return true;
}

void PrintProgress(const MEMData& d, double dconstr) {
  IO::Printf(" CYCLE %d: Lambda=%E\n", d.cycle_, d.run_.zspa_lambda);
  IO::Printf(" CONSTR = %13.6E  CONF = %13.6E  CONG = %13.6E\n", d.constr_, d.conf_, d.cong_);
  IO::Printf("  DELTA = %13.6E    RF =  %-12.6f   wRF =  %-12.6f\n\n", dconstr, d.rf_, d.wrf_);
  IO::Flush();
}

// The end step's densities: with copy, the current (last accepted)
// densities into the trial vectors; in every case their total formed again.
// The one-pass trials' densities take their normalisation (scale) here, and
// a derivative left in the grid (in_grid) goes to the slices before the
// final transform overwrites it.
void FinalDensities(MEMData& d, bool copy, double scale, bool in_grid) {
  ForEachSlice(d.nthreads_, [&d, copy, scale, in_grid](int t) {
    ThreadData& s = *d.threads_[t];
    if (in_grid) s.Calc_dCdR_FFT();
    if (copy && s.f000_pos_ != 0.0) s.rho_pos_new_.Init(s.rho_pos_.Data(), s.rho_pos_.Dim());
    if (copy && s.f000_neg_ != 0.0) s.rho_neg_new_.Init(s.rho_neg_.Data(), s.rho_neg_.Dim());
    s.ScaleTrialPositive(scale);
    s.Add_Rho12();
  });
}

// The test at the start of every cycle, on CONSTR and C of the last
// evaluated trial, accepted or not.
bool MeetsCycleStartTest(const MEMData& d) { return d.constr_ - 1.0 <= 1e-5 && !std::isnan(d.cgen_); }

void HandOver(MEMData& d, double lambda);

void Run(MEMData& d, int maxc, bool may_fall_back) {
  d.cycle_ = 1;
  double lambda_max = 1e16;
  double c_prev = d.cgen_;
  double constr_prev = d.constr_;
  double dc = 0.0, dconstr = 0.0;
  int fails = 0;
  const double t = d.param_.coef_t_;
  double& lambda = d.run_.zspa_lambda;
  RunStop stop = RunStop::kCycleLimit;
  // Convergence found at an acceptance, before the exchange: the converged
  // densities stand in the trial vectors already.
  bool in_trial = false;
  OnePass one;
  one.on = d.use_fft_ && d.f000_neg_ == 0.0 && d.f000_pos_ != 0.0;

  while (d.cycle_ < maxc) {
    if (MeetsCycleStartTest(d)) {
      stop = RunStop::kConverged;
      break;
    }
    if (interruption::Requested()) {
      stop = RunStop::kInterrupted;
      break;
    }
    const bool evaluated = Trial(d, one);
    if (evaluated) {
      dc = d.cgen_ - c_prev;
      dconstr = d.constr_ - constr_prev;
    }
    if (!evaluated || (dc > 0.0 && dconstr > 0.0) || std::isnan(d.cgen_)) {
      // Rejected: the last accepted densities and their derivatives stay.
      if (fails == 0) lambda_max = lambda;
      lambda *= 0.5;
      IO::Printf("A new value of lambda has been determined. (lambda=%E)\n", lambda);
      IO::Flush();
      if (++fails <= 20) continue;
      if (interruption::Requested()) {
        stop = RunStop::kInterrupted;
      } else if (may_fall_back) {
        IO::Printf("ZSPA found no acceptable step in 21 trials at cycle %d: it starts again from cycle 1 "
                   "(lambda = %E).\n",
                   d.cycle_, lambda);
        IO::Flush();
        d.run_.zspa_restarted_at = d.cycle_;
        // The restart starts from normalised current densities.
        if (one.current_scale != 1.0)
          ForEachSlice(d.nthreads_, [&d, &one](int k) {
            ThreadData& s = *d.threads_[k];
            double* r = s.rho_pos_.Data();
            for (int i = 0; i < s.slice_count_; ++i) r[i] *= one.current_scale;
          });
        // Then the restart from the first cycle with the lambda reached,
        // intermediate results, then the Cambridge run. The later runs leave
        // their own densities in the trial vectors and their own lambda,
        // entropies and ending, which the report shows; the totals are formed
        // again (the completion step leaves logarithms there) for the final
        // structure factors.
        Run(d, d.run_.max_cycles, false);
        // An interruption of the restart, or one that came after its end,
        // ends the analysis with its densities.
        if (interruption::Requested()) {
          d.run_stop_ = RunStop::kInterrupted;
        } else {
          HandOver(d, lambda);
        }
        FinalDensities(d, false, 1.0, false);
        d.CalcFcalc(1);
        return;
      } else {
        // The hand-over follows (the caller's branch above).
        IO::Printf("ZSPA found no acceptable step in 21 trials at cycle %d of its restart either.\n", d.cycle_);
        stop = RunStop::kStalled;
      }
      break;
    }

    fails = 0;
    const bool converged = d.constr_ - 1.0 < 1e-6;
    if (d.cycle_ % 10 == 0 || converged) PrintProgress(d, dconstr);
    if (converged) {
      stop = RunStop::kConverged;
      in_trial = true;
      break;
    }
    // The exchange only swaps array pointers: no parallel region needed.
    for (std::size_t s = 0; s < d.threads_.size(); ++s) d.threads_[s]->SwapRho();
    if (one.on) {
      one.current_scale = one.trial_scale;
      DerivativesIntoGrid(d);
      one.derivatives_in_grid = true;
    } else {
      d.DFT_Derivatives();
    }
    c_prev = d.cgen_;
    constr_prev = d.constr_;
    if (lambda_max > (1.0 + t) * lambda) lambda += t * lambda;
    ++d.cycle_;
  }
  // The limit came before the test at the start of the next cycle: where that
  // test holds, the run has converged all the same, and is not told that the
  // limit cut it short.
  if (stop == RunStop::kCycleLimit && MeetsCycleStartTest(d)) stop = RunStop::kConverged;

  // The trial vectors receive the last accepted densities, unless they hold
  // them already (the convergence found at an acceptance). Their total is
  // rebuilt in every case (the one-operator cycles leave it behind), so that
  // the final structure factors are those of these densities in both ways
  // of the transform.
  FinalDensities(d, !in_trial, in_trial ? one.trial_scale : one.current_scale, one.derivatives_in_grid);
  d.lambda_cur_ = lambda;
  StoreTrialEntropies(d);
  d.run_stop_ = stop;
  d.CalcFcalc(1);
}

// The hand-over of a restart that has ended to the Cambridge algorithm. Its
// vectors, which the memory check of a ZSPA run did not count, are taken
// first, before anything is written, and only if they fit into what the
// process may take now: otherwise the analysis ends with the restart's
// densities, and the last lines say why.
void HandOver(MEMData& d, double lambda) {
  const int handover = d.cycle_;
  const std::string no_room = d.TakeCambridgeVectors();
  if (!no_room.empty()) {
    IO::Printf("ZSPA cannot give way to the Cambridge algorithm after cycle %d of its restart: its vectors do not "
               "fit into memory; %s.\n",
               handover, no_room.c_str());
    IO::Flush();
    d.run_.cambridge_refused_at = handover;
    d.run_.cambridge_refused_why = no_room;
    return;
  }
  IO::Printf("ZSPA gives way to the Cambridge algorithm after cycle %d of its restart (lambda = %E).\n", handover,
             lambda);
  IO::Flush();
  d.PostCalculation();
  // Recorded after the results of the hand-over, which are ZSPA's; every
  // later report is the Cambridge algorithm's.
  d.run_.cambridge_from = handover;
  d.Cambridge();
}

}  // namespace

void MEMData::ZSPA(int maxc) { Run(*this, maxc, true); }
