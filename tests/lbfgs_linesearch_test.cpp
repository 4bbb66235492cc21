// The backtracking line searches, called directly: which trials they make,
// which they accept, and their failure codes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "lbfgs_test_util.h"

using namespace lbfgs_test;

namespace {

ScopedThreads default_threads(2);

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const std::vector<int> kTwoBlocks = {1, 0, 2};

TEST(LineSearch, ArmijoAcceptsTheFirstSufficientDecrease) {
  // Along s the value drops; the gradient at the trial is irrelevant.
  Search ls(HalfSquare(), {4, -2, 1}, {-1, 0.5, 0}, kTwoBlocks);
  EXPECT_EQ(1, ls.Plain(3.0, Params(LBFGS_LINESEARCH_BACKTRACKING_ARMIJO)));
  EXPECT_EQ(3.0, ls.stp);
  EXPECT_EQ((std::vector<double>{1, -0.5, 1}), Flatten(ls.x));
  EXPECT_EQ(0.5 * (1 + 0.25 + 1), ls.fx);
  EXPECT_EQ((std::vector<double>{1, -0.5, 1}), Flatten(ls.g));
  EXPECT_EQ((std::vector<double>{3.0}), ls.problem.steps);
}

TEST(LineSearch, ValuesThatAreNotFiniteHalveTheStep) {
  for (double bad : {kNaN, kInf, -kInf}) {
    SCOPED_TRACE(bad);
    for (int search : {1, 2, 3}) {
      // Not finite where x_0 < 1, which the first two trials reach.
      Search ls(HalfSquare([](const std::vector<double>& x) { return x[0] < 1.0; }, bad), {4, 0, 0},
                {-1, 0, 0}, kTwoBlocks);
      EXPECT_EQ(3, ls.Plain(8.0, Params(search)));
      EXPECT_EQ((std::vector<double>{8.0, 4.0, 2.0}), ls.problem.steps);
      EXPECT_EQ(2.0, ls.fx);
    }
  }
}

TEST(LineSearch, ZeroDirectionPassesTheDescentTest) {
  Search ls(HalfSquare(), {1, 2, 3}, {0, 0, 0}, kTwoBlocks);
  EXPECT_EQ(1, ls.Plain(1.0, Params(LBFGS_LINESEARCH_BACKTRACKING_ARMIJO)));
  EXPECT_EQ(7.0, ls.fx);
}

// f = x^2/2 from x = 10 along -1: the Wolfe test wants g.s >= 0.9 g0.s, that
// is x <= 9; the strong test also |g.s| <= 0.9 |g0.s|, that is x >= -9.
TEST(LineSearch, WolfeTestsGrowAndShrinkTheStep) {
  struct Case {
    int linesearch;
    double first;
    std::vector<double> steps;
  };
  std::vector<double> growing;
  for (double t = 0.01; t < 1.0; t *= 2.1) growing.push_back(t);
  growing.push_back(growing.back() * 2.1);
  const Case cases[] = {
      {LBFGS_LINESEARCH_BACKTRACKING_WOLFE, 0.01, growing},
      {LBFGS_LINESEARCH_BACKTRACKING_STRONG_WOLFE, 0.01, growing},
      {LBFGS_LINESEARCH_BACKTRACKING_WOLFE, 19.5, {19.5}},
      {LBFGS_LINESEARCH_BACKTRACKING_STRONG_WOLFE, 19.5, {19.5, 9.75}},
      {LBFGS_LINESEARCH_BACKTRACKING_ARMIJO, 0.01, {0.01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("linesearch " + std::to_string(c.linesearch) + " from " + std::to_string(c.first));
    Search ls(HalfSquare(), {10}, {-1}, {1});
    EXPECT_EQ(static_cast<int>(c.steps.size()), ls.Plain(c.first, Params(c.linesearch)));
    ASSERT_EQ(c.steps.size(), ls.problem.steps.size());
    for (std::size_t i = 0; i < c.steps.size(); ++i) EXPECT_DOUBLE_EQ(c.steps[i], ls.problem.steps[i]);
    EXPECT_EQ(ls.problem.steps.back(), ls.stp);
  }
}

// A gradient that is not a number fails the curvature test: the step shrinks.
TEST(LineSearch, NaNGradientFailsTheCurvatureTest) {
  for (int search : {2, 3}) {
    Search ls(HalfSquare([](const std::vector<double>& x) { return x[0] < 5.0; }, 0.0, true), {10},
              {-1}, {1});
    EXPECT_EQ(2, ls.Plain(8.0, Params(search)));
    EXPECT_EQ(4.0, ls.stp);
    EXPECT_EQ(6.0, Flatten(ls.g)[0]);
  }
}

TEST(LineSearch, FailureCodes) {
  const FlatObjective always_nan = [](const std::vector<double>& x, std::vector<double>& g) {
    for (std::size_t i = 0; i < x.size(); ++i) g[i] = x[i];
    return kNaN;
  };
  struct Case {
    const char* what;
    double step;
    void (*change)(lbfgs_parameter_t&);
    int status;
    int evaluations;
  };
  const Case cases[] = {
      {"evaluations used up", 1.0, [](lbfgs_parameter_t& p) { p.max_linesearch = 1; },
       LBFGSERR_MAXIMUMLINESEARCH, 1},
      {"forty evaluations", 1.0, [](lbfgs_parameter_t&) {}, LBFGSERR_MAXIMUMLINESEARCH, 40},
      {"below min_step", 1e-21, [](lbfgs_parameter_t&) {}, LBFGSERR_MINIMUMSTEP, 1},
      {"above max_step", 1e21, [](lbfgs_parameter_t&) {}, LBFGSERR_MAXIMUMSTEP, 1},
      {"halved below min_step", 1.0, [](lbfgs_parameter_t& p) { p.min_step = 0.1; },
       LBFGSERR_MINIMUMSTEP, 5},
  };
  for (const Case& c : cases) {
    for (int search : {1, 2, 3}) {
      SCOPED_TRACE(std::string(c.what) + ", linesearch " + std::to_string(search));
      lbfgs_parameter_t param = Params(search);
      c.change(param);
      Search ls(always_nan, {3, 4, 5}, {-3, -4, -5}, kTwoBlocks);
      EXPECT_EQ(c.status, ls.Plain(c.step, param));
      EXPECT_EQ(static_cast<std::size_t>(c.evaluations), ls.problem.steps.size());
      EXPECT_EQ(ls.problem.steps.back(), ls.stp);  // the last step tried
    }
  }
}

// Refused before anything is evaluated: a step that is not positive and
// finite, and a direction that does not descend (or whose slope is NaN).
TEST(LineSearch, RefusedBeforeEvaluating) {
  struct Case {
    const char* what;
    double step;
    std::vector<double> s;
    int status;
  };
  const Case cases[] = {
      {"zero step", 0.0, {-1, 0, 0}, LBFGSERR_INVALIDPARAMETERS},
      {"negative step", -1.0, {-1, 0, 0}, LBFGSERR_INVALIDPARAMETERS},
      {"infinite step", kInf, {-1, 0, 0}, LBFGSERR_INVALIDPARAMETERS},
      {"NaN step", kNaN, {-1, 0, 0}, LBFGSERR_INVALIDPARAMETERS},
      {"ascent", 1.0, {1, 0, 0}, LBFGSERR_INCREASEGRADIENT},
      {"NaN direction", 1.0, {kNaN, 0, 0}, LBFGSERR_INCREASEGRADIENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int search : {1, 2, 3}) {
      Search ls(HalfSquare(), {2, 1, 1}, c.s, kTwoBlocks);
      EXPECT_EQ(c.status, ls.Plain(c.step, Params(search)));
      EXPECT_TRUE(ls.problem.steps.empty());
      EXPECT_EQ((std::vector<double>{2, 1, 1}), Flatten(ls.x));
    }
    if (c.status == LBFGSERR_INVALIDPARAMETERS) {
      Search ls(HalfSquare(), {2, 1, 1}, c.s, kTwoBlocks);
      lbfgs_parameter_t param = Params(LBFGS_LINESEARCH_BACKTRACKING_WOLFE);
      param.orthantwise_c = 1.0;
      EXPECT_EQ(c.status, ls.Orthantwise(c.step, param));
      EXPECT_TRUE(ls.problem.steps.empty());
    }
  }
}

// ---------------------------------------------------------------------------
// Orthant-wise search on f = 1/2 |x - t|^2 + c |x|_1 (over the L1 range).

FlatObjective Shifted(std::vector<double> t, double bad_value = 0.0) {
  return [t, bad_value](const std::vector<double>& x, std::vector<double>& g) {
    double f = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      g[i] = x[i] - t[i];
      f += 0.5 * g[i] * g[i];
    }
    return (bad_value != 0.0 && x[0] > 0.5) ? bad_value : f;
  };
}

lbfgs_parameter_t OrthantParams(double c, int start, int end) {
  lbfgs_parameter_t p = Params(LBFGS_LINESEARCH_BACKTRACKING_WOLFE);
  p.orthantwise_c = c;
  p.orthantwise_start = start;
  p.orthantwise_end = end;
  return p;
}

// Sets gp to the pseudo-gradient at xp and f to the value with the L1 term.
void PrepareOrthantwise(Search& ls, double c, int start, int end) {
  std::vector<double> xp = Flatten(ls.xp), g = Flatten(ls.gp);
  for (int i = start; i < end; ++i) {
    if (xp[i] != 0.0) {
      g[i] += xp[i] > 0 ? c : -c;
      ls.fx += c * std::fabs(xp[i]);
    } else if (g[i] < -c) {
      g[i] += c;
    } else if (g[i] > c) {
      g[i] -= c;
    } else {
      g[i] = 0.0;
    }
  }
  Scatter(g, ls.gp);
}

TEST(OrthantwiseSearch, CrossingZeroStopsAtExactlyZero) {
  struct Case {
    int start, end;
    std::vector<double> x;
    double f;
  };
  // From xp = (1, -1, 2) along (-3, 0.5, 0): x_0 would cross to -2.
  const Case cases[] = {
      {0, 3, {0.0, -0.5, 2.0}, 0.5 * 4 + 0.1 * 2.5},
      {1, 3, {-2.0, -0.5, 2.0}, 0.1 * 2.5},   // x_0 outside the range is free
      {0, -1, {0.0, -0.5, 2.0}, 0.5 * 4 + 0.1 * 2.5},  // a negative end means all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("range " + std::to_string(c.start) + ".." + std::to_string(c.end));
    Search ls(Shifted({-2, -0.5, 2}), {1, -1, 2}, {-3, 0.5, 0}, kTwoBlocks);
    PrepareOrthantwise(ls, 0.1, c.start, c.end < 0 ? 3 : c.end);
    EXPECT_EQ(1, ls.Orthantwise(1.0, OrthantParams(0.1, c.start, c.end)));
    const std::vector<double> x = Flatten(ls.x);
    EXPECT_EQ(c.x, x);
    EXPECT_DOUBLE_EQ(c.f, ls.fx);
  }
}

// A variable that is 0 at xp may only move against its pseudo-gradient.
TEST(OrthantwiseSearch, ZeroMovesOnlyAgainstThePseudoGradient) {
  // g at xp = (0, 0) is (-1.5, 1.5); with c = 1 the pseudo-gradient is
  // (-0.5, 0.5): x_0 may grow, x_1 may only shrink. s = (1, 1) tries to grow both.
  Search ls(Shifted({1.5, -1.5}), {0, 0}, {1, 1}, {1, 1});
  PrepareOrthantwise(ls, 1.0, 0, 2);
  EXPECT_EQ((std::vector<double>{-0.5, 0.5}), Flatten(ls.gp));
  EXPECT_EQ(1, ls.Orthantwise(0.25, OrthantParams(1.0, 0, 2)));
  EXPECT_EQ((std::vector<double>{0.25, 0.0}), Flatten(ls.x));
  EXPECT_EQ((std::vector<double>{0.5, -0.5}), Flatten(ls.wa));  // the orthant: -pg at zeros
}

// Values that are not finite, -infinity included, are refused.
TEST(OrthantwiseSearch, ValuesThatAreNotFiniteHalveTheStep) {
  for (double bad : {kNaN, kInf, -kInf}) {
    SCOPED_TRACE(bad);
    Search ls(Shifted({2, 0}, bad), {0, 0}, {1, 0}, {2});
    PrepareOrthantwise(ls, 0.5, 0, 2);
    EXPECT_EQ(3, ls.Orthantwise(2.0, OrthantParams(0.5, 0, 2)));
    EXPECT_EQ((std::vector<double>{2.0, 1.0, 0.5}), ls.problem.steps);
    EXPECT_EQ(0.5 * 1.5 * 1.5 + 0.5 * 0.5, ls.fx);
  }
}

TEST(OrthantwiseSearch, FailureCodes) {
  const FlatObjective always_nan = [](const std::vector<double>& x, std::vector<double>& g) {
    for (std::size_t i = 0; i < x.size(); ++i) g[i] = x[i];
    return kNaN;
  };
  struct Case {
    double step;
    int max_linesearch;
    int status;
  };
  for (const Case& c : {Case{1e-21, 40, LBFGSERR_MINIMUMSTEP}, Case{1e21, 40, LBFGSERR_MAXIMUMSTEP},
                        Case{1.0, 3, LBFGSERR_MAXIMUMLINESEARCH}}) {
    Search ls(always_nan, {1, 2}, {-1, -1}, {2});
    lbfgs_parameter_t param = OrthantParams(0.5, 0, 2);
    param.max_linesearch = c.max_linesearch;
    EXPECT_EQ(c.status, ls.Orthantwise(c.step, param));
    EXPECT_EQ(c.status == LBFGSERR_MAXIMUMLINESEARCH ? 3u : 1u, ls.problem.steps.size());
  }
}

}  // namespace
