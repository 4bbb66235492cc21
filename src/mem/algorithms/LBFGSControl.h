#pragma once
// Multiplier control and stop tests of the L-BFGS run. The run minimises
//   f = E+ + E- + (P - 1 + C)/alpha + mu+ (q+ - S+) - mu- (q- - S-)
// by repeated minimiser runs; between them alpha (= 1/lambda) is moved so that
// CONSTR approaches 1, and mu+, mu- so that each channel's sum approaches its
// F000. The rules are kept apart from the data object so that each can be
// checked on its own.

#include <cfloat>

// Status codes of the progress callback (the minimiser returns them
// unchanged).
constexpr int kLbfgsStopRun = -1;
constexpr int kLbfgsCycleLimit = -997;
// A signal asked the run to stop; the run then ends as at the cycle limit.
// (A code of its own: the minimiser uses -994 to -1020 for its failures.)
constexpr int kLbfgsInterrupted = -2;

// The first alpha: 100 sqrt(C - 1) / (NREF1 + NGROUP). A data set that
// already fits (C - 1 at most the tolerance, or C not a number) would give
// alpha 0 (an infinite constraint weight) or no value at all; C - 1 is then
// taken as the tolerance, where the rule is continuous. nobs below 1 counts
// as 1.
double LbfgsStartAlpha(double cgen, int nobs, double tolerance);

// The alpha control across minimiser runs: the (CONSTR, alpha) pairs of the
// current and the previous update, both starting as (DBL_MAX, DBL_MAX).
class LbfgsAlphaControl {
 public:
  // The alpha after a minimiser run that left CONSTR at constr with the given
  // alpha: new = alpha / sqrt(CONSTR), or, with a usable previous pair,
  // alpha CONSTR^s with the fitted slope s limited to [-1, -0.25]; alpha is
  // never lowered by more than the factor 1.5 in one update.
  double Update(double constr, double alpha);

  double constr_cur_ = DBL_MAX;
  double alpha_cur_ = DBL_MAX;
  double constr_prev_ = DBL_MAX;
  double alpha_prev_ = DBL_MAX;
};

// The channel multipliers after a minimiser run with status st and the alpha
// of that run's update: a deficit step w0 (q - S)/alpha (negated for the
// negative channel) after a stop by the progress callback (-1) or by the
// minimiser's relative-decrease test (1), the logarithm step ln(q/S)
// otherwise. A channel whose F000 is 0 keeps its multiplier.
void LbfgsUpdateMu(int st, double alpha, double w0, double qpos, double qneg, double spos, double sneg, double& mupos,
                   double& muneg);

// The analysis has converged: |CONSTR - 1| <= tolerance and the channel sums
// lie within 1e-5 of the total F000 q+ - q- of their F000 values.
bool LbfgsConverged(double constr, double tolerance, double qpos, double qneg, double spos, double sneg);

// The stop tests of one iteration (after the progress lines), in order:
// -1 for convergence of the iteration (CONSTR and <dQ/dR> within the
// tolerance), -1 when <dQ/dR> < 0.2 has fallen below the value the distance
// of CONSTR from 1 calls for, -1 after 100 iterations of this minimiser run
// with CONSTR < 0.96, -997 at the cycle limit, else 0. epos and eneg are the
// entropies S+ and S-, k the iteration of the current minimiser run.
struct LbfgsIterationState {
  double constr;
  double dqdr;
  double spos, sneg;  // channel sums
  double epos, eneg;  // channel entropies
  double alpha;
  int k;
  int cycle;
};
int LbfgsStopTest(const LbfgsIterationState& s, double tolerance, int max_cycles);
