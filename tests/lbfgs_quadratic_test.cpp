// The quadratic line search, called directly: its bracketing trials, the
// parabola vertex and golden-section steps, the step limits, and the point
// it hands back when it stops at a limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "lbfgs_test_util.h"

using namespace lbfgs_test;

namespace {

ScopedThreads default_threads(2);

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kGolden = 0.3819660112501051;

using LineFunction = std::function<double(double a, double* d)>;

Search AlongLine(const LineFunction& phi) {
  FlatObjective f = [phi](const std::vector<double>& x, std::vector<double>& g) {
    return phi(x[0], &g[0]);
  };
  return Search(f, {0.0}, {1.0}, {1});
}

// (a - m)^2, undefined where `hole` holds.
LineFunction Parabola(double m, std::function<bool(double)> hole = nullptr) {
  return [=](double a, double* d) {
    if (hole && hole(a)) {
      *d = kNaN;
      return kNaN;
    }
    *d = 2.0 * (a - m);
    return (a - m) * (a - m);
  };
}

// The vertex of the parabola through three points, by divided differences.
double Vertex(const LineFunction& phi, double a, double b, double c) {
  double d;
  const double fa = phi(a, &d), fb = phi(b, &d), fc = phi(c, &d);
  const double d1 = (fb - fa) / (b - a), d2 = (fc - fb) / (c - b);
  const double p0 = (d2 - d1) / (c - a), p1 = d1 - p0 * (a + b);
  return -p1 / (2.0 * p0);
}

lbfgs_parameter_t Curvature(double gtol) {
  lbfgs_parameter_t p = Params(LBFGS_LINESEARCH_QUADRATIC);
  p.gtol = gtol;
  return p;
}

// x, f and g describe the trial with the lowest value, and stp is its step.
void ExpectAtBestTrial(const Search& ls, const LineFunction& phi) {
  double best = ls.problem.steps.front(), d;
  for (double t : ls.problem.steps)
    if (phi(t, &d) < phi(best, &d)) best = t;
  const double f = phi(best, &d);
  EXPECT_EQ(best, ls.stp);
  EXPECT_EQ(best, Flatten(ls.x)[0]);
  EXPECT_EQ(f, ls.fx);
  EXPECT_EQ(d, Flatten(ls.g)[0]);
  EXPECT_EQ(best, ls.problem.steps.back()) << "the callback's last evaluation is at the point handed back";
}

TEST(QuadraticSearch, FirstStepIsKeptWithinTheStepLimits) {
  for (double start : {1e30, 1e-30, std::numeric_limits<double>::infinity()}) {
    lbfgs_parameter_t param = Curvature(0.9);
    param.max_linesearch = 1;
    Search ls = AlongLine(Parabola(1.0));
    ls.With(line_search_quardratic, start, param);
    ASSERT_EQ(1u, ls.problem.steps.size());
    EXPECT_EQ(start > 1.0 ? 1e20 : 1e-20, ls.problem.steps[0]);
  }
}

TEST(QuadraticSearch, AcceptsAFirstTrialThatPassesBothTests) {
  Search ls(HalfSquare(), {4, -2, 1}, {-4, 2, -1}, {1, 0, 2});
  EXPECT_EQ(1, ls.With(line_search_quardratic, 1.0, Curvature(0.9)));
  EXPECT_EQ((std::vector<double>{0, 0, 0}), Flatten(ls.x));
  EXPECT_EQ(1.0, ls.stp);
}

TEST(QuadraticSearch, HalvesThenTakesTheParabolaVertex) {
  // Every halving lowers f until 0.125; the three points then lie on the
  // function itself, whose vertex 0.3 passes both tests.
  const LineFunction phi = Parabola(0.3);
  Search ls = AlongLine(phi);
  EXPECT_EQ(5, ls.With(line_search_quardratic, 1.0, Curvature(0.1)));
  ASSERT_EQ(5u, ls.problem.steps.size());
  EXPECT_EQ((std::vector<double>{1.0, 0.5, 0.25, 0.125}),
            std::vector<double>(ls.problem.steps.begin(), ls.problem.steps.begin() + 4));
  EXPECT_NEAR(0.3, ls.stp, 1e-12);
  EXPECT_NEAR(0.0, ls.fx, 1e-24);
}

TEST(QuadraticSearch, DoublesWhenTheFirstTrialIsBest) {
  // The halved step is worse than the first: the search doubles from twice
  // the first step until f rises, then takes the vertex. Where f has no
  // value, the next trial lies halfway back towards the best step.
  struct Case {
    const char* what;
    LineFunction phi;
    std::vector<double> steps;
  };
  const Case cases[] = {
      {"smooth", Parabola(3.0), {1, 0.5, 2, 4, 8, 3}},
      {"no value from 5 on", Parabola(3.0, [](double a) { return a >= 5.0; }),
       {1, 0.5, 2, 4, 8, 5, 3.5, 7, 5.25, 4.375, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Search ls = AlongLine(c.phi);
    EXPECT_EQ(static_cast<int>(c.steps.size()), ls.With(line_search_quardratic, 1.0, Curvature(0.1)));
    ASSERT_EQ(c.steps.size(), ls.problem.steps.size());
    for (std::size_t i = 0; i + 1 < c.steps.size(); ++i) EXPECT_EQ(c.steps[i], ls.problem.steps[i]);
    EXPECT_NEAR(3.0, ls.stp, 1e-12);
  }
}

TEST(QuadraticSearch, GoldenSectionWhenTheVertexIsNoBetter) {
  // sqrt|a - 0.3| has a cusp: parabolas overshoot it, and the curvature test
  // never holds with gtol 0.1.
  const LineFunction phi = [](double a, double* d) {
    const double r = std::sqrt(std::fabs(a - 0.3));
    *d = (a > 0.3 ? 0.5 : -0.5) / r;
    return r;
  };
  lbfgs_parameter_t param = Curvature(0.1);
  param.max_linesearch = 12;
  Search ls = AlongLine(phi);
  EXPECT_GT(ls.With(line_search_quardratic, 1.0, param), 0);  // stopped at the limit, f lowered
  const std::vector<double>& t = ls.problem.steps;
  ASSERT_GE(t.size(), 7u);
  EXPECT_EQ(0.125, t[3]);
  // The first vertex is better than b = 0.25 and becomes b (a = 0.25).
  const double v1 = Vertex(phi, 0.125, 0.25, 0.5);
  EXPECT_NEAR(v1, t[4], 1e-12);
  double d;
  ASSERT_LT(phi(t[4], &d), phi(0.25, &d));
  // The second lies beyond b and is worse: it becomes c, and the golden
  // point of the other side, between a and b, is tried.
  EXPECT_NEAR(Vertex(phi, 0.25, t[4], 0.5), t[5], 1e-12);
  ASSERT_GT(t[5], t[4]);
  ASSERT_GT(phi(t[5], &d), phi(t[4], &d));
  EXPECT_NEAR(t[4] + kGolden * (0.25 - t[4]), t[6], 1e-15);
  ExpectAtBestTrial(ls, phi);
}

TEST(QuadraticSearch, StopsAtTheBestTrialNotTheLast) {
  // Each search stops with a last trial worse than its best one; it must
  // hand back the best one with its value and gradient.
  struct Case {
    const char* what;
    LineFunction phi;
    void (*change)(lbfgs_parameter_t&);
    int status;  // 0: success
    std::vector<double> steps;
  };
  const Case cases[] = {
      {"evaluations used up while halving", Parabola(0.3), [](lbfgs_parameter_t& p) { p.max_linesearch = 4; }, 0,
       {1, 0.5, 0.25, 0.125, 0.25}},
      {"bracket narrower than xtol", Parabola(0.3), [](lbfgs_parameter_t& p) { p.xtol = 0.8; }, 0,
       {1, 0.5, 0.25, 0.125, 0.25}},
      {"no value at the vertex, then a parabola through it",
       Parabola(0.3, [](double a) { return std::fabs(a - 0.3) < 0.01; }), [](lbfgs_parameter_t&) {}, 0,
       {1, 0.5, 0.25, 0.125, 0.3, 0.25 + kGolden * (0.125 - 0.25), 0.25}},
      {"no decrease before the limit", [](double a, double* d) {
         *d = -1.0 + 20.0 * a;
         return -a + 10.0 * a * a;
       },
       [](lbfgs_parameter_t& p) { p.max_linesearch = 3; }, LBFGSERR_MAXIMUMLINESEARCH, {1, 0.5, 0.25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lbfgs_parameter_t param = Curvature(0.1);
    c.change(param);
    Search ls = AlongLine(c.phi);
    testing::internal::CaptureStdout();
    const int status = ls.With(line_search_quardratic, 1.0, param);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.status == 0 ? static_cast<int>(c.steps.size()) : c.status, status);
    ASSERT_EQ(c.steps.size(), ls.problem.steps.size());
    for (std::size_t i = 0; i < c.steps.size(); ++i) EXPECT_NEAR(c.steps[i], ls.problem.steps[i], 1e-12);
    ExpectAtBestTrial(ls, c.phi);
    if (c.steps.size() == 7u)
      EXPECT_TRUE(testing::internal::RE::PartialMatch(
          out, "^Step\\(-?nan\\) is not in the range of min\\(0\\.202254\\) and max\\(0\\.3\\)\n$"))
          << out;
    else
      EXPECT_EQ("", out);
  }
}

}  // namespace
