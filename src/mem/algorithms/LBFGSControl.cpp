// Multiplier control and stop tests of the L-BFGS run.

#include "mem/algorithms/LBFGSControl.h"

#include <algorithm>
#include <cmath>

double LbfgsStartAlpha(double cgen, int nobs, double tolerance) {
  double excess = cgen - 1.0;
  // The fallback must stay positive also under a tolerance of 0.
  const double floor = tolerance > 0.0 ? tolerance : 2e-4;
  if (!(excess > floor)) excess = floor;
  return 100.0 * std::sqrt(excess) / std::max(nobs, 1);
}

double LbfgsAlphaControl::Update(double constr, double alpha) {
  constr_prev_ = constr_cur_;
  alpha_prev_ = alpha_cur_;
  constr_cur_ = constr;
  alpha_cur_ = alpha;
  double next = alpha / std::sqrt(constr);
  if (alpha_prev_ != DBL_MAX && (constr_prev_ - constr) * (alpha_prev_ - alpha) > 0.0) {
    // Slope of ln(alpha) against ln(CONSTR) over the last two runs.
    double s = std::log(alpha / alpha_prev_) / (-std::log(constr / constr_prev_));
    if (s > -0.25) s = -0.25;
    if (s < -1.0) s = -1.0;
    next = alpha * std::pow(constr, s);
  }
  return alpha / next > 1.5 ? alpha / 1.5 : next;
}

void LbfgsUpdateMu(int st, double alpha, double w0, double qpos, double qneg, double spos, double sneg, double& mupos,
                   double& muneg) {
  if (st == -1 || st == 1) {
    if (qpos != 0.0) mupos += w0 * (qpos - spos) / alpha;
    if (qneg != 0.0) muneg += w0 * (sneg - qneg) / alpha;
  } else {
    if (qpos != 0.0) mupos += std::log(qpos / spos);
    if (qneg != 0.0) muneg += std::log(qneg / sneg);
  }
}

bool LbfgsConverged(double constr, double tolerance, double qpos, double qneg, double spos, double sneg) {
  return std::fabs(constr - 1.0) <= tolerance &&
         (std::fabs(qpos - spos) + std::fabs(qneg - sneg)) / (qpos - qneg) <= 1e-5;
}

int LbfgsStopTest(const LbfgsIterationState& s, double tolerance, int max_cycles) {
  const double off = std::fabs(s.constr - 1.0);
  if (off <= tolerance && s.dqdr < tolerance) return kLbfgsStopRun;
  if (s.dqdr < 0.2) {
    // E+ + E- = -(S+ + S-). At the prior itself E is 0 and the ratio
    // infinite, whatever the sign of that zero, so a flat start never stops
    // here; a negative E (channel sums below F000) gives the ratio no value,
    // and it does not count towards the largest of the three.
    const double e = -(s.epos + s.eneg);
    const double ratio = e == 0.0 ? HUGE_VAL : std::sqrt((std::fabs(s.spos) + std::fabs(s.sneg)) / e);
    const double a = std::fmax(std::fmax(1.0, ratio), std::sqrt(s.alpha));
    if (0.0441686413 * std::pow(std::log(off / a + 1.0), 0.7) > s.dqdr) return kLbfgsStopRun;
  }
  if (s.k > 100 && s.constr < 0.96) return kLbfgsStopRun;
  if (s.cycle >= max_cycles) return kLbfgsCycleLimit;
  return 0;
}
