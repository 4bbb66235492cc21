// The More-Thuente line search: the strong Wolfe conditions at every step it
// returns on the six test functions of More and Thuente (ACM TOMS 20, 1994),
// its step minimisers against the curves they interpolate, and its failure
// codes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "lbfgs_test_util.h"
#include "ls/trial_interval.h"

using namespace lbfgs_test;

namespace {

ScopedThreads default_threads(2);

const double kPi = 3.141592653589793;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// phi(a) along the line, with its derivative in *d.
using LineFunction = std::function<double(double a, double* d)>;

// The search along phi from a = 0 in direction +1, with one variable.
Search AlongLine(const LineFunction& phi) {
  FlatObjective f = [phi](const std::vector<double>& x, std::vector<double>& g) {
    return phi(x[0], &g[0]);
  };
  return Search(f, {0.0}, {1.0}, {1});
}

lbfgs_parameter_t Tolerances(double ftol, double gtol) {
  lbfgs_parameter_t p = Params(LBFGS_LINESEARCH_QUADRATIC);
  p.ftol = ftol;
  p.gtol = gtol;
  return p;
}

// The six functions of the paper, with its ftol (mu) and gtol (eta), and
// for the start steps 1e-3, 1e-1, 1e1, 1e3 the evaluations and the final
// step (to two significant digits) published in its tables.
struct TestFunction {
  const char* name;
  LineFunction phi;
  double ftol, gtol;
  int evaluations[4];
  double step[4];
};

double Phi1(double a, double* d) {
  const double beta = 2.0, q = a * a + beta;
  *d = (a * a - beta) / (q * q);
  return -a / q;
}

double Phi2(double a, double* d) {
  const double t = a + 0.004;
  *d = 5.0 * std::pow(t, 4) - 8.0 * std::pow(t, 3);
  return std::pow(t, 5) - 2.0 * std::pow(t, 4);
}

double Phi3(double a, double* d) {
  const double beta = 0.01, l = 39.0;
  double phi0, dphi0;
  if (a <= 1.0 - beta) {
    phi0 = 1.0 - a;
    dphi0 = -1.0;
  } else if (a >= 1.0 + beta) {
    phi0 = a - 1.0;
    dphi0 = 1.0;
  } else {
    phi0 = (a - 1.0) * (a - 1.0) / (2.0 * beta) + beta / 2.0;
    dphi0 = (a - 1.0) / beta;
  }
  *d = dphi0 + (1.0 - beta) * std::cos(l * kPi * a / 2.0);
  return phi0 + 2.0 * (1.0 - beta) / (l * kPi) * std::sin(l * kPi * a / 2.0);
}

// Functions 4 to 6: gamma(b1) sqrt((1-a)^2 + b2^2) + gamma(b2) sqrt(a^2 + b1^2).
LineFunction Yanai(double b1, double b2) {
  return [b1, b2](double a, double* d) {
    const double g1 = std::sqrt(1.0 + b1 * b1) - b1, g2 = std::sqrt(1.0 + b2 * b2) - b2;
    const double r1 = std::sqrt((1.0 - a) * (1.0 - a) + b2 * b2), r2 = std::sqrt(a * a + b1 * b1);
    *d = g1 * (a - 1.0) / r1 + g2 * a / r2;
    return g1 * r1 + g2 * r2;
  };
}

const TestFunction kFunctions[] = {
    {"function 1", Phi1, 1e-3, 0.1, {6, 3, 1, 4}, {1.4, 1.4, 10, 37}},
    {"function 2", Phi2, 0.1, 0.1, {12, 8, 8, 11}, {1.6, 1.6, 1.6, 1.6}},
    {"function 3", Phi3, 0.1, 0.1, {12, 12, 10, 13}, {1.0, 1.0, 1.0, 1.0}},
    {"function 4", Yanai(0.001, 0.001), 1e-3, 1e-3, {4, 1, 3, 4}, {0.085, 0.10, 0.35, 0.83}},
    {"function 5", Yanai(0.01, 0.001), 1e-3, 1e-3, {6, 3, 7, 8}, {0.075, 0.078, 0.073, 0.076}},
    {"function 6", Yanai(0.001, 0.01), 1e-3, 1e-3, {13, 11, 8, 11}, {0.93, 0.93, 0.92, 0.92}},
};

// Half a unit in the second significant digit of v.
double TwoDigits(double v) { return 0.5 * std::pow(10.0, std::floor(std::log10(v)) - 1.0); }

TEST(MoreThuente, StrongWolfeOnThePublishedTestFunctions) {
  for (const TestFunction& tf : kFunctions) {
    double d0;
    const double phi0 = tf.phi(0.0, &d0);
    ASSERT_LT(d0, 0.0) << tf.name;
    const double starts[4] = {1e-3, 1e-1, 1e1, 1e3};
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(std::string(tf.name) + ", start step " + std::to_string(starts[k]));
      Search ls = AlongLine(tf.phi);
      const int count = ls.With(line_search_morethuente, starts[k], Tolerances(tf.ftol, tf.gtol));
      ASSERT_GT(count, 0);
      EXPECT_EQ(tf.evaluations[k], count);
      EXPECT_NEAR(tf.step[k], ls.stp, TwoDigits(tf.step[k]));
      EXPECT_EQ(static_cast<std::size_t>(count), ls.problem.steps.size());
      double d;
      const double phi = tf.phi(ls.stp, &d);
      EXPECT_LE(phi, phi0 + tf.ftol * ls.stp * d0) << "sufficient decrease at " << ls.stp;
      EXPECT_LE(std::fabs(d), tf.gtol * std::fabs(d0)) << "curvature at " << ls.stp;
      // x, f and g describe the returned step.
      EXPECT_EQ(ls.stp, Flatten(ls.x)[0]);
      EXPECT_EQ(phi, ls.fx);
      EXPECT_EQ(d, Flatten(ls.g)[0]);
    }
  }
}

TEST(MoreThuente, StopsAtOnceWhereTheTestsHold) {
  // On 1/2 |x|^2 along -x the unit step is the exact minimiser.
  Search ls(HalfSquare(), {4, -2, 1}, {-4, 2, -1}, {1, 0, 2});
  EXPECT_EQ(1, ls.With(line_search_morethuente, 1.0, Params(LBFGS_LINESEARCH_QUADRATIC)));
  EXPECT_EQ((std::vector<double>{0, 0, 0}), Flatten(ls.x));
  EXPECT_EQ(0.0, ls.fx);

  // From a short step it extrapolates until the interpolation of the exact
  // values and slopes of the quadratic reaches its minimiser.
  Search ls2(HalfSquare(), {4, -2, 1}, {-4, 2, -1}, {1, 0, 2});
  EXPECT_GT(ls2.With(line_search_morethuente, 0.01, Tolerances(1e-4, 1e-6)), 1);
  EXPECT_NEAR(1.0, ls2.stp, 1e-9);
  for (std::size_t i = 1; i < ls2.problem.steps.size(); ++i)
    EXPECT_GT(ls2.problem.steps[i], ls2.problem.steps[i - 1]);
}

TEST(MoreThuente, FailureCodes) {
  const LineFunction falling = [](double a, double* d) {
    *d = -1.0;
    return -a;
  };
  const LineFunction parabola = [](double a, double* d) {
    *d = 2.0 * (a - 1.0);
    return (a - 1.0) * (a - 1.0);
  };
  struct Case {
    const char* what;
    LineFunction phi;
    double step;
    void (*change)(lbfgs_parameter_t&);
    int status;
  };
  const Case cases[] = {
      {"still falling at max_step", falling, 1.0, [](lbfgs_parameter_t& p) { p.max_step = 100.0; },
       LBFGSERR_MAXIMUMSTEP},
      {"rising at min_step", parabola, 1.0,
       [](lbfgs_parameter_t& p) {
         p.min_step = 5.0;
         p.max_step = 6.0;
       },
       LBFGSERR_MINIMUMSTEP},
      {"evaluations used up", falling, 1e-10, [](lbfgs_parameter_t& p) { p.max_linesearch = 3; },
       LBFGSERR_MAXIMUMLINESEARCH},
      // A bracket narrower than xtol allows sends the last trial back to the
      // best end, which lies on the bracket: reported as no further progress.
      {"bracket narrower than xtol", parabola, 1.6, [](lbfgs_parameter_t& p) {
         p.gtol = 1e-12;
         p.xtol = 1.0;
       },
       LBFGSERR_ROUNDING_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lbfgs_parameter_t param = Params(LBFGS_LINESEARCH_QUADRATIC);
    c.change(param);
    Search ls = AlongLine(c.phi);
    EXPECT_EQ(c.status, ls.With(line_search_morethuente, c.step, param));
    ASSERT_FALSE(ls.problem.steps.empty());
    // Never more than max_linesearch evaluations; x, f and g at the last.
    EXPECT_LE(static_cast<int>(ls.problem.steps.size()), param.max_linesearch);
    const double last = ls.problem.steps.back();
    double d;
    const double f = c.phi(last, &d);
    EXPECT_EQ(last, Flatten(ls.x)[0]);
    EXPECT_EQ(f, ls.fx);
    EXPECT_EQ(d, Flatten(ls.g)[0]);
  }
}

TEST(MoreThuente, RefusedBeforeEvaluating) {
  struct Case {
    double step;
    std::vector<double> s;
    int status;
  };
  const Case cases[] = {
      {0.0, {-1, 0, 0}, LBFGSERR_INVALIDPARAMETERS},
      {-1.0, {-1, 0, 0}, LBFGSERR_INVALIDPARAMETERS},
      {kNaN, {-1, 0, 0}, LBFGSERR_INVALIDPARAMETERS},
      {1.0, {1, 0, 0}, LBFGSERR_INCREASEGRADIENT},
      {1.0, {kNaN, 0, 0}, LBFGSERR_INCREASEGRADIENT},
  };
  for (const Case& c : cases) {
    for (line_search_proc search : {line_search_morethuente, line_search_quardratic}) {
      Search ls(HalfSquare(), {2, 1, 1}, c.s, {2, 1});
      EXPECT_EQ(c.status, ls.With(search, c.step, Params(LBFGS_LINESEARCH_QUADRATIC)));
      EXPECT_TRUE(ls.problem.steps.empty());
      EXPECT_EQ((std::vector<double>{2, 1, 1}), Flatten(ls.x));
    }
  }
}

TEST(MoreThuente, ValuesThatAreNotFiniteAreNeverUsedAsSteps) {
  // (a - 1.5)^2, but no value from a = 2 on: the search must step back into
  // the finite region instead of interpolating with an infinite or NaN value.
  for (double bad : {kNaN, std::numeric_limits<double>::infinity()}) {
    for (bool bad_slope_only : {false, true}) {
      SCOPED_TRACE(std::to_string(bad) + (bad_slope_only ? ", slope" : ", value"));
      const LineFunction phi = [=](double a, double* d) {
        *d = a >= 2.0 ? bad : 2.0 * (a - 1.5);
        if (a >= 2.0 && !bad_slope_only) return bad;
        return (a - 1.5) * (a - 1.5);
      };
      Search ls = AlongLine(phi);
      const int count = ls.With(line_search_morethuente, 1000.0, Tolerances(1e-4, 0.1));
      ASSERT_GT(count, 0);
      for (double step : ls.problem.steps) EXPECT_TRUE(std::isfinite(step)) << step;
      EXPECT_LT(ls.stp, 2.0);
      EXPECT_LE(std::fabs(2.0 * (ls.stp - 1.5)), 0.1 * 3.0);
    }
  }
}

TEST(MoreThuente, FailureLeavesTheLastTrial) {
  // The first trial lowers f but not below the sufficient-decrease line of
  // ftol = 0.5: it brackets the search in its first stage, where the best end
  // is still the start. With two evaluations allowed the second goes back to
  // that end and the search fails. As for every search, x, g and f then hold
  // the last trial (lbfgs restores the start of the iteration), and no third
  // evaluation goes back to the lower first trial.
  const LineFunction phi = [](double a, double* d) {
    *d = -1.0 + 1.8 * a;
    return -a + 0.9 * a * a;
  };
  lbfgs_parameter_t param = Tolerances(0.5, 0.1);
  param.max_linesearch = 2;
  Search ls = AlongLine(phi);
  EXPECT_EQ(LBFGSERR_ROUNDING_ERROR, ls.With(line_search_morethuente, 1.0, param));
  EXPECT_EQ((std::vector<double>{1.0, 0.0}), ls.problem.steps);
  EXPECT_EQ(0.0, ls.stp);
  EXPECT_EQ(0.0, Flatten(ls.x)[0]);
  EXPECT_EQ(0.0, ls.fx);
  EXPECT_EQ(-1.0, Flatten(ls.g)[0]);
}

// ---------------------------------------------------------------------------
// The step minimisers against the curves they interpolate.

TEST(TrialInterval, MinimisersFindTheInterpolatedMinimum) {
  // A cubic c(t) = (t - 1)^3 - 3 (t - 1) + 5 has its local minimum at t = 2.
  auto cubic = [](double t, double* d) {
    *d = 3.0 * (t - 1.0) * (t - 1.0) - 3.0;
    return std::pow(t - 1.0, 3) - 3.0 * (t - 1.0) + 5.0;
  };
  double d0, d1, d3;
  const double f0 = cubic(0.5, &d0), f1 = cubic(2.5, &d1), f3 = cubic(1.5, &d3);
  EXPECT_NEAR(2.0, cubic_minimizer(0.5, f0, d0, 2.5, f1, d1), 1e-12);
  EXPECT_NEAR(2.0, cubic_minimizer(2.5, f1, d1, 0.5, f0, d0), 1e-12);
  // Slopes of one sign flattening from 1 to 1.5: the minimiser lies beyond.
  double d2;
  const double f2 = cubic(1.0, &d2);
  EXPECT_NEAR(2.0, cubic_minimizer_safeguarded(1.0, f2, d2, 1.5, f3, d3, 0.0, 10.0), 1e-12);

  // A parabola p(t) = 3 (t - 0.7)^2 + 1 from two values and one slope, and
  // from two slopes.
  auto p = [](double t) { return 3.0 * (t - 0.7) * (t - 0.7) + 1.0; };
  auto dp = [](double t) { return 6.0 * (t - 0.7); };
  EXPECT_NEAR(0.7, quadratic_minimizer(0.1, p(0.1), dp(0.1), 2.0, p(2.0)), 1e-12);
  EXPECT_NEAR(0.7, secant_minimizer(0.1, dp(0.1), 2.0, dp(2.0)), 1e-12);

  // -t + t^2 - t^3/2 falls everywhere: its slope flattens from 0 to 1 but
  // never vanishes, so the step goes to the limit in the direction of the
  // search, forwards or (mirrored) backwards.
  EXPECT_EQ(10.0, cubic_minimizer_safeguarded(0.0, 0.0, -1.0, 1.0, -0.5, -0.5, -10.0, 10.0));
  EXPECT_EQ(-10.0, cubic_minimizer_safeguarded(0.0, 0.0, 1.0, -1.0, -0.5, 0.5, -10.0, 10.0));
}

TEST(TrialInterval, CasesOfTheUpdate) {
  struct Case {
    const char* what;
    double ft, dt;
    bool brackt_after;
    double x_after, y_after;
  };
  // Best end x = 0 with f 0 and slope -1; the other end y = 0; trial t = 1.
  const Case cases[] = {
      {"higher value brackets at t", 0.5, 1.0, true, 0.0, 1.0},
      {"lower value, slope turned, brackets at x", -0.5, 0.5, true, 1.0, 0.0},
      {"lower value, slope flattening", -0.5, -0.5, false, 1.0, 0.0},
      {"lower value, slope steepening", -2.0, -2.0, false, 1.0, 0.0},
      {"no value", kNaN, -1.0, true, 0.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double x = 0, fx = 0, dx = -1, y = 0, fy = 0, dy = -1, t = 1;
    bool brackt = false;
    EXPECT_EQ(0, update_trial_interval(&x, &fx, &dx, &y, &fy, &dy, &t, c.ft, c.dt, 0.0, 5.0, &brackt));
    EXPECT_EQ(c.brackt_after, brackt);
    EXPECT_EQ(c.x_after, x);
    EXPECT_EQ(c.y_after, y);
    EXPECT_TRUE(std::isfinite(t));
    EXPECT_GE(t, 0.0);
    EXPECT_LE(t, 5.0);
    if (brackt) {
      EXPECT_GT(t, std::min(x, y));
      EXPECT_LT(t, std::max(x, y));
    }
  }
  // Unbracketed with a steepening slope the step goes to the limit.
  double x = 0, fx = 0, dx = -1, y = 0, fy = 0, dy = -1, t = 1;
  bool brackt = false;
  update_trial_interval(&x, &fx, &dx, &y, &fy, &dy, &t, -2.0, -2.0, 0.0, 5.0, &brackt);
  EXPECT_EQ(5.0, t);

  // While bracketed: a trial outside the interval, a best end that does not
  // descend towards the trial, and tmax < tmin are refused unchanged.
  struct Refusal {
    double x, dx, y, t, tmin, tmax;
    int code;
  };
  const Refusal refusals[] = {
      {0.0, -1.0, 2.0, 3.0, 0.0, 2.0, LBFGSERR_OUTOFINTERVAL},
      {0.0, 1.0, 2.0, 1.0, 0.0, 2.0, LBFGSERR_INCREASEGRADIENT},
      {0.0, -1.0, 2.0, 1.0, 2.0, 0.0, LBFGSERR_INCORRECT_TMINMAX},
  };
  for (const Refusal& r : refusals) {
    double rx = r.x, rfx = 0, rdx = r.dx, ry = r.y, rfy = 1, rdy = 1, rt = r.t;
    bool rb = true;
    EXPECT_EQ(r.code, update_trial_interval(&rx, &rfx, &rdx, &ry, &rfy, &rdy, &rt, -1.0, 0.0, r.tmin,
                                            r.tmax, &rb));
    EXPECT_EQ(r.x, rx);
    EXPECT_EQ(r.y, ry);
    EXPECT_EQ(r.t, rt);
  }
}

}  // namespace
