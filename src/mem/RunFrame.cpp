// The frame of every analysis: the preparation (slices, constraints, weights
// and the state of cycle 0), the dispatch to the chosen algorithm, and the
// completion (entropy, generalized constraint values, residual histogram, ln
// coefficients, result files).

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "base/AllocationFailure.h"
#include "base/IO.h"
#include "base/StructureFactor.h"
#include "mem/engine/Constraint.h"
#include "mem/ExitPrompt.h"
#include "mem/Interruption.h"
#include "mem/MEMData.h"
#include "mem/results/ResidualHistogram.h"
#include "mem/engine/SliceSums.h"

namespace {

// Runs a step of the completion; false when memory ran out in it.
template <class Step>
bool Formed(Step&& step) {
  try {
    step();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The residual histogram of the single reflections into d.histogram_.
void FormResidualHistogram(MEMData& d) {
  // Normalised residuals of the single reflections; observation k is list
  // entry NLEAD + k.
  std::vector<float> r(static_cast<std::size_t>(d.nref1_), 0.0f);
  for (int k = 0; k < d.nref1_; ++k) {
    const StructureFactor* sf = d.reflections_[static_cast<std::size_t>(d.nlead_ + k)];
    const double fo = std::sqrt(d.fobs_re_[k] * d.fobs_re_[k] + d.fobs_im_[k] * d.fobs_im_[k]);
    const double fc = std::sqrt(sf->fcalcA_ * sf->fcalcA_ + sf->fcalcB_ * sf->fcalcB_);
    r[static_cast<std::size_t>(k)] = static_cast<float>((fo - fc) * std::sqrt(d.weight_[k]));
  }
  BuildResidualHistogram(r.data(), d.nref1_, d.histogram_);
}

// The FFT kit's allocation of n complex values.
fftw_complex* ComplexArray(long n) {
  fftw_complex* p = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * static_cast<std::size_t>(n)));
  if (p == nullptr) ThrowAllocationFailure(sizeof(fftw_complex) * static_cast<double>(n));
  return p;
}

// ((a+b)^k + (a-b)^k)/2 and ((a+b)^k - (a-b)^k)/2 for k = 2 .. 8.
void F000Powers(double a, double b, double* out) {
  double e = a * a + b * b;
  double o = 2.0 * a * b;
  for (int k = 2; k <= 8; ++k) {
    out[2 * (k - 2)] = e;
    out[2 * (k - 2) + 1] = o;
    const double en = a * e + b * o;
    const double on = a * o + b * e;
    e = en;
    o = on;
  }
}

}  // namespace

void MEMData::PrepareCalculation(TimerCallback cb, void* data) {
  callback_ = cb;
  callback_data_ = data;
  // The run's working state starts from the conditions, which the run then
  // leaves as they were given.
  run_.max_cycles = param_.max_cycles_;
  run_.zspa_lambda = param_.lambda_;
  const std::string problem = MakeThreadData();
  if (!problem.empty()) {
    IO::PrintError("%s", problem.c_str());
    ExitAfterPrompt();
  }

  if (param_.fft_mode_ >= 2) {
    if (f000_pos_ != 0.0)
      for (fftw_complex*& p : fft_out_extra_) p = ComplexArray(ncomplex_);
    if (f000_neg_ != 0.0)
      for (fftw_complex*& p : fft_in_extra_) p = ComplexArray(ncomplex_);
  }
  F000Powers(f000_pos_, f000_neg_, f000_powers_);

  constraints_.clear();
  for (int n = 2; n <= 16; n += 2) {
    Constraint* c = new Constraint();
    c->Create(nlead_, nref1_, nref2_, ngroups_, n, nvox_);
    constraints_.add(c);
  }

  // Weight of the F000 penalty: the mean of W w over the observations. The
  // divisor is the number of single reflections; a data set of groups alone
  // divides by the number of groups instead of by 0.
  double ww = 0.0;
  for (int i = 0; i < nref1_ + nref2_; ++i) ww += adhoc_weight_[i] * weight_[i];
  const int divisor = nref1_ > 0 ? nref1_ : ngroups_;
  penalty_weight_ = divisor > 0 ? ww / divisor : 0.0;

  // Denominators of RF and wRF.
  sum_fo_ = sum_wfo2_ = sum_go_ = sum_wgo2_ = 0.0;
  for (int i = 0; i < nref1_; ++i) {
    const double f2 = fobs_re_[i] * fobs_re_[i] + fobs_im_[i] * fobs_im_[i];
    sum_fo_ += std::sqrt(f2);
    sum_wfo2_ += weight_[i] * f2;
  }
  for (int g = 0; g < ngroups_; ++g) {
    sum_go_ += std::fabs(gobs_[g]);
    sum_wgo2_ += gweight_[g] * gobs_[g] * gobs_[g];
  }

  // Cycle 0: the structure factors, constraint and derivatives of the start.
  CalcFcalc(0);
  Calc_Constraint(0);
  DFT_Derivatives();
  rf0_ = rf_;
  wrf0_ = wrf_;
  constr0_ = constr_;
  conf0_ = conf_;
  cong0_ = cong_;
  IO::Printf(" CYCLE %d:\n", 0);
  IO::Printf(" CONSTR = %15.7E CONF = %15.7E CONG = %15.7E\n", constr_, conf_, cong_);
  IO::Printf("  DELTA = %15.7E   RF = %15.6f  wRF = %15.6f\n\n", 0.0, rf_, wrf_);
  IO::Flush();
  callback_(callback_data_, prep_ms_);
}

int MEMData::MaxEnt() {
  cycle_ = 0;
  // The report's initial lambda is the one the run starts from, whichever
  // way the conditions were given (the dialogue and "alb" files set none).
  param_.lambda1_ = param_.lambda_;
  switch (AlgorithmOf(param_)) {
    case AlgorithmCode::kZSPA:
      ZSPA(run_.max_cycles);
      break;
    case AlgorithmCode::kLBFGS:
      L_BFGS();
      break;
    case AlgorithmCode::kCambridge:
      Cambridge();
      break;
    case AlgorithmCode::kZSPAThenCambridge:
      AllocateCambridgeVectors();
      ZSPA(run_.max_cycles);
      // An interrupted ZSPA run ends the analysis with its densities.
      if (interruption::Requested()) break;
      PostCalculation();
      Cambridge();
      break;
    default:
      // Only 7 passes the conditions checks: it runs no analysis, and says
      // so, since its result files replace those of any earlier run.
      IO::Printf("The algorithm %d runs no analysis: the result files are written with the densities of cycle 0.\n",
                 param_.algorithm_);
      break;
  }
  return PostCalculation();
}

int MEMData::PostCalculation() {
  callback_(callback_data_, mem_ms_);
  saving_results_ = true;

  // Memory that runs out while the results are formed leaves unwritten the
  // files that need what was being formed, and those alone: the others are
  // written, and after an intermediate report the run goes on.
  report_unformed_ = !Formed([this] {
    if (AlgorithmOf(param_) == AlgorithmCode::kZSPA) StoreTrialEntropies(*this);
    for (int k = 0; k < 8; ++k) cn_orders_[k] = 2 * k + 2;
    constraints_[0]->Calc_CFn(cn_, cn_orders_, 8, resid_x_, resid_y_, group_size_);
  });
  histogram_unformed_ = !Formed([this] { FormResidualHistogram(*this); });
  if (!Formed([this] { CalcFlnR(); })) report_unformed_ = true;
  // From here on a second signal may find this run's files in place of
  // earlier ones.
  interruption::NoteResultsWriting();
  const int unsaved = WriteOutputFiles();
  saving_results_ = false;
  return unsaved;
}

void MEMData::Polish() {
  ZSPA(run_.max_cycles);
  PostCalculation();
  Cambridge();
}
