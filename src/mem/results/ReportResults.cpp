// The report's middle sections: the run's settings with the values before
// the analysis, and the values it ended with.

#include <cmath>
#include <cstdio>

#include "mem/results/ElapsedTimes.h"
#include "mem/MEMData3D.h"
#include "mem/results/ResultWriters.h"

// Prints the middle of the text report to an open stream: the algorithm, the starting point and
// the settings with the figures from before the analysis, then the final figures, the entropies,
// the verdict on the constraints and the times. The figures from before the analysis have members
// of their own (constr0_, rf0_), so both sets can be printed once the run has ended. The size
// count made ahead of the analysis calls the same functions, so they must also work on values that
// are not final yet.
void WriteReportSettings(FILE* f, const MEMData3D& d) {
  const MEMParam& p = d.param_;
  switch (AlgorithmOf(p)) {
    case AlgorithmCode::kZSPA:
      std::fprintf(f, "  The 0th order single-pixel approximation (ZSPA) algorithm\n");
      break;
    case AlgorithmCode::kLBFGS:
      std::fprintf(f, "  The Limited-memory BFGS algorithm\n");
      break;
    case AlgorithmCode::kCambridge:
      std::fprintf(f, "  The Cambridge algorithm\n");
      break;
    default:
      std::fprintf(f, "  Testing algorithm\n");
      break;
  }
  // ZSPA that gave way: the cycles and lambda at the end are the Cambridge
  // algorithm's own.
  if (d.run_.cambridge_from > 0)
    std::fprintf(f, "  followed by the Cambridge algorithm from cycle %d of ZSPA's restart\n", d.run_.cambridge_from);
  // Without a restart, a prior that was read is also where the run started.
  if (d.run_.restarted)
    std::fprintf(f, "  Calculation was restarted from densities recorded in a file.\n");
  else if (d.run_.prior_read)
    std::fprintf(f, "  Calculation was started from the prior densities.\n");
  else
    std::fprintf(f, "  Calculation was started from uniform densities.\n");
  // Start and prior are reported apart here: a restarted run may have read a prior too, and the
  // branch above, which tests the restart first, does not show it.
  if (AlgorithmOf(p) == AlgorithmCode::kLBFGS) {
    if (d.run_.prior_read)
      std::fprintf(f, "  Prior density distribution is from file.\n");
    else
      std::fprintf(f, "  Prior density distribution is uniform.\n");
  }
  std::fprintf(f, "                   Initial lambda1 = %E\n", p.lambda1_);
  std::fprintf(f, "      \"Ad-hoc\" weighting factor, n = %E\n", p.weight_x_);
  if (AlgorithmOf(p) == AlgorithmCode::kZSPA) std::fprintf(f, "  Coefficient, t, to adjust lambda = %f\n", p.coef_t_);
  std::fprintf(f, "  Coefficient, E, to adjust estimated standard deviations = %g\n\n", p.coef_E_);

  std::fprintf(f, "  Wighting factors lambda_n for higher order constraints.\n");
  std::fprintf(f, "  lambda_2  lambda_4  lambda_6  lambda_8  lambda_10 lambda_12 lambda_14 lambda_16.\n");
  // Element i belongs to order 2(i + 1): w[0] is lambda_2 and w[7] is lambda_16.
  const double* w = p.fraction_;
  std::fprintf(f, "  %8.6f %9.6f %9.6f %9.6f %9.6f %9.6f %9.6f %9.6f\n\n", w[0], w[1], w[2], w[3], w[4], w[5], w[6],
               w[7]);

  std::fprintf(f, "  CONSTR = %14.7E   RF = %8.6f\n", d.constr0_, d.rf0_);
  std::fprintf(f, "    CONF = %14.7E  wRF = %8.6f\n", d.conf0_, d.wrf0_);
  std::fprintf(f, "    CONG = %14.7E\n\n", d.cong0_);
}

// True while constr_ stays below 1 + tolerance_, the limit itself excluded: with a tolerance of
// 0.01, 1.005 passes and 1.02 does not. A constr_ that is not a number compares false and so
// counts as not satisfied.
bool ConstraintsSatisfied(const MEMData& d) { return d.param_.tolerance_ > d.constr_ - 1.0; }

void WriteReportResults(FILE* f, const MEMData3D& d) {
  const MEMParam& p = d.param_;
  std::fprintf(f, " **************************** End of MEM analysis *************************** \n");
  std::fprintf(f, d.use_fft_ ? "  The FFT routine was used.\n\n" : "  The DFT routine was used.\n\n");

  std::fprintf(f, "           lambda1 = %g\n", d.lambda_cur_);
  std::fprintf(f, "  Number of cycles = %d\n", d.cycle_);
  std::fprintf(f, "  CONSTR = %14.7E   RF = %8.6f\n", d.constr_, d.rf_);
  std::fprintf(f, " wCONSTR = %14.7E  wRF = %8.6f\n", d.cgen_, d.wrf_);
  std::fprintf(f, "    CONF = %14.7E CONG = %14.7E\n", d.conf_, d.cong_);
  if (AlgorithmOf(p) != AlgorithmCode::kZSPA) std::fprintf(f, " <dQ/dR> = %14.7E\n", d.dqdr_);

  static const char* const kOrders[8] = {"2 ", "4 ", "6 ", "8 ", "10", "12", "14", "16"};
  // cn_[0] is C2 and cn_[7] is C16; the first and last passes add the blank lines around the
  // block.
  for (int i = 0; i < 8; ++i) {
    std::fprintf(f, "%s     C%s = %14.7E   ln(C%s) = %10.6f\n%s", i == 0 ? "\n" : "", kOrders[i], d.cn_[i],
                 kOrders[i], std::log(d.cn_[i]), i == 7 ? "\n" : "");
  }

  // Entropies per unit of the channel's F000.
  if (d.f000_pos_ != 0.0)
    std::fprintf(f, "  Information Entropy (+) = %14.7E\n", d.entropy_pos_ / std::fabs(d.f000_pos_));
  // Dividing by the magnitude keeps the entropy's own sign when F000 is negative, and the test
  // keeps a channel without F000 from dividing by zero.
  if (d.f000_neg_ != 0.0)
    std::fprintf(f, "  Information Entropy (-) = %14.7E\n\n", d.entropy_neg_ / std::fabs(d.f000_neg_));

  std::fprintf(f, "  -------------------------------------------------------------- \n");
  const bool satisfied = ConstraintsSatisfied(d);
  if (satisfied)
    std::fprintf(f, "      The constraints have been satisfied.\n");
  else
    std::fprintf(f, "      The constraints have not been satisfied.\n");
  // An interruption is reported beside the verdict, not instead of it, since a run may be stopped
  // with its constraints already met.
  if (d.run_stop_ == RunStop::kInterrupted)
    std::fprintf(f, satisfied ? "      The calculation was interrupted.\n"
                              : "      The calculation was interrupted before the constraints were satisfied.\n");
  std::fprintf(f, "  -------------------------------------------------------------- \n\n");

  WriteElapsedTimes(f, d.prep_ms_, d.mem_ms_);
}
