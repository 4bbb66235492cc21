// Multiplier control and stop tests of the L-BFGS run: the alpha update with
// and without a usable previous pair and its limits, the two channel steps,
// the convergence of the analysis and the stop tests of one iteration.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "mem/algorithms/LBFGSControl.h"

namespace {

TEST(LbfgsStartAlpha, FollowsTheExcessOfTheConstraint) {
  EXPECT_DOUBLE_EQ(LbfgsStartAlpha(5.0, 100, 2e-4), 2.0);
  EXPECT_DOUBLE_EQ(LbfgsStartAlpha(1.25, 25, 2e-4), 2.0);
}

TEST(LbfgsStartAlpha, StaysPositiveAndFiniteWhenTheDataAlreadyFit) {
  // C = 1 would give alpha = 0 (an infinite constraint weight), C < 1 and a
  // NaN no value at all: the excess is taken as the tolerance instead.
  const double at_tolerance = 100.0 * std::sqrt(2e-4) / 10;
  for (double c : {1.0, 0.5, 1.0 + 1e-6, std::nan("")}) {
    EXPECT_DOUBLE_EQ(LbfgsStartAlpha(c, 10, 2e-4), at_tolerance) << c;
  }
  const double a = LbfgsStartAlpha(1.0, 0, 0.0);
  EXPECT_TRUE(std::isfinite(a) && a > 0.0);
}

TEST(LbfgsAlphaControl, FirstUpdateDividesBySqrtConstrButLowersByAtMostOneAndAHalf) {
  struct Case {
    double constr, alpha, expected;
  };
  const Case cases[] = {
      {1.21, 1.0, 1.0 / 1.1},  // new = alpha/sqrt(CONSTR)
      {2.25, 3.0, 2.0},        // exactly the factor 1.5
      {9.0, 3.0, 2.0},         // above 2.25: the factor 1.5 exactly
      {0.25, 3.0, 6.0},        // may grow without limit
      {0.01, 1.0, 10.0},
  };
  for (const Case& c : cases) {
    LbfgsAlphaControl control;
    EXPECT_NEAR(control.Update(c.constr, c.alpha), c.expected, 1e-14 * c.expected) << c.constr;
    EXPECT_EQ(control.constr_prev_, DBL_MAX);
    EXPECT_EQ(control.alpha_prev_, DBL_MAX);
    EXPECT_EQ(control.constr_cur_, c.constr);
    EXPECT_EQ(control.alpha_cur_, c.alpha);
  }
}

TEST(LbfgsAlphaControl, FitsTheSlopeOfAUsablePreviousPairWithinItsLimits) {
  struct Case {
    double c1, a1, c2, a2;  // the pairs of two updates
    double slope;           // exponent the second update must use
  };
  const Case cases[] = {
      // Slope ln(a2/a1) / -ln(c2/c1) = -0.5: inside the limits.
      {4.0, 1.0, 2.0, std::pow(2.0, -0.5), -0.5},
      // A shallow slope (-0.1) becomes -0.25.
      {4.0, 1.0, 2.0, std::pow(2.0, -0.1), -0.25},
      // A steep slope (-2) is limited to -1.
      {1.5, 1.0, 1.2, std::pow(1.25, -2.0), -1.0},
  };
  for (const Case& c : cases) {
    LbfgsAlphaControl control;
    control.Update(c.c1, c.a1);
    const double expected_new = c.a2 * std::pow(c.c2, c.slope);
    const double expected = c.a2 / expected_new > 1.5 ? c.a2 / 1.5 : expected_new;
    EXPECT_NEAR(control.Update(c.c2, c.a2), expected, 1e-13 * expected) << c.c2;
    EXPECT_EQ(control.constr_prev_, c.c1);
    EXPECT_EQ(control.alpha_prev_, c.a1);
  }
}

TEST(LbfgsAlphaControl, IgnoresAPreviousPairThatMovedTheOtherWay) {
  // (C_p - C)(a_p - a) <= 0: the plain rule alpha/sqrt(CONSTR).
  for (double a2 : {1.0, 1.2}) {
    LbfgsAlphaControl control;
    control.Update(2.0, 1.0);
    EXPECT_NEAR(control.Update(1.44, a2), a2 / 1.2, 1e-14);
  }
}

TEST(LbfgsUpdateMu, DeficitStepAfterAStopLogarithmStepOtherwise) {
  const double w0 = 2.0, alpha = 0.5, qp = 10.0, qn = -3.0, sp = 9.0, sn = -2.5;
  for (int st : {-1, 1}) {
    double mp = 0.1, mn = 0.2;
    LbfgsUpdateMu(st, alpha, w0, qp, qn, sp, sn, mp, mn);
    EXPECT_DOUBLE_EQ(mp, 0.1 + w0 * (qp - sp) / alpha) << st;
    EXPECT_DOUBLE_EQ(mn, 0.2 + w0 * (sn - qn) / alpha) << st;
  }
  for (int st : {0, -997, -998, -1000}) {
    double mp = 0.1, mn = 0.2;
    LbfgsUpdateMu(st, alpha, w0, qp, qn, sp, sn, mp, mn);
    EXPECT_DOUBLE_EQ(mp, 0.1 + std::log(qp / sp)) << st;
    EXPECT_DOUBLE_EQ(mn, 0.2 + std::log(qn / sn)) << st;
  }
}

TEST(LbfgsUpdateMu, LeavesAChannelWithoutF000Alone) {
  for (int st : {-1, 0}) {
    double mp = 0.1, mn = 0.0;
    LbfgsUpdateMu(st, 0.5, 2.0, 10.0, 0.0, 9.0, 0.0, mp, mn);
    EXPECT_NE(mp, 0.1);
    EXPECT_EQ(mn, 0.0);  // no logarithm of 0/0, no step
  }
}

TEST(LbfgsConverged, NeedsTheConstraintAndBothChannelSums) {
  EXPECT_TRUE(LbfgsConverged(1.0002, 2e-4, 10.0, 0.0, 10.0 - 1e-4, 0.0));
  EXPECT_FALSE(LbfgsConverged(1.0003, 2e-4, 10.0, 0.0, 10.0, 0.0));
  EXPECT_FALSE(LbfgsConverged(1.0, 2e-4, 10.0, 0.0, 10.0 - 1.1e-4, 0.0));
  // Two channels: the deviations add up against q+ - q- = 20.
  EXPECT_TRUE(LbfgsConverged(1.0, 2e-4, 15.0, -5.0, 15.0 - 1e-4, -5.0 + 1e-4));
  EXPECT_FALSE(LbfgsConverged(1.0, 2e-4, 15.0, -5.0, 15.0 - 1e-4, -5.0 + 1.1e-4));
  EXPECT_FALSE(LbfgsConverged(std::nan(""), 2e-4, 10.0, 0.0, 10.0, 0.0));
}

LbfgsIterationState State(double constr, double dqdr, int k, int cycle) {
  // Sums and entropies chosen so that A = max(1, sqrt(|S|/E), sqrt(alpha)) = 2.
  return LbfgsIterationState{constr, dqdr, 8.0, 0.0, -2.0, 0.0, 0.25, k, cycle};
}

TEST(LbfgsStopTest, AppliesTheTestsInOrder) {
  const double tol = 2e-4;
  // Convergence of the iteration.
  EXPECT_EQ(LbfgsStopTest(State(1.0001, 1e-4, 1, 1), tol, 1000), -1);
  // Gradient small against the distance of CONSTR from 1 (A = 2):
  // threshold 0.0441686413 ln(|C - 1|/2 + 1)^0.7.
  const double threshold = 0.0441686413 * std::pow(std::log(1.0 / 2 + 1), 0.7);
  EXPECT_EQ(LbfgsStopTest(State(2.0, threshold * 0.99, 1, 1), tol, 1000), -1);
  EXPECT_EQ(LbfgsStopTest(State(2.0, threshold * 1.01, 1, 1), tol, 1000), 0);
  // Long runs that stay below 0.96.
  EXPECT_EQ(LbfgsStopTest(State(0.95, 0.5, 101, 1), tol, 1000), -1);
  EXPECT_EQ(LbfgsStopTest(State(0.95, 0.5, 100, 1), tol, 1000), 0);
  EXPECT_EQ(LbfgsStopTest(State(0.97, 0.5, 101, 1), tol, 1000), 0);
  // The cycle limit comes last.
  EXPECT_EQ(LbfgsStopTest(State(0.97, 0.5, 1, 1000), tol, 1000), -997);
  EXPECT_EQ(LbfgsStopTest(State(0.95, 0.5, 101, 1000), tol, 1000), -1);
  EXPECT_EQ(LbfgsStopTest(State(1.0, 1e-5, 1, 1000), tol, 1000), -1);
}

TEST(LbfgsStopTest, AFlatStartDoesNotStopOnTheGradientTest) {
  // No entropy yet (E = 0, of either sign): the ratio is infinite, so the
  // threshold is 0. With A = 1 instead it would be 0.047 and stop the run.
  for (double zero : {0.0, -0.0}) {
    LbfgsIterationState s{3.0, 0.01, 14.0, 0.0, zero, zero, 1.0, 1, 1};
    EXPECT_EQ(LbfgsStopTest(s, 2e-4, 1000), 0);
  }
  // A negative E gives no ratio: A = max(1, sqrt(alpha)) = 1.
  LbfgsIterationState s{3.0, 0.01, 14.0, 0.0, 0.5, 0.0, 1.0, 1, 1};
  EXPECT_EQ(LbfgsStopTest(s, 2e-4, 1000), -1);
}

}  // namespace
