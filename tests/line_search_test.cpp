// Root search for the Lagrange multiplier: roots of known functions, which
// point the search returns and leaves in x, where the callback was evaluated
// last, and the bounds on its loops.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "mem/algorithms/LineSearch.h"

namespace {

// A callback that records every point it is evaluated at.
struct Recorder {
  std::function<double(double)> fn;
  std::vector<double> points;

  static double Call(void* ctx, double x) {
    auto* self = static_cast<Recorder*>(ctx);
    self->points.push_back(x);
    return self->fn(x);
  }
};

struct Outcome {
  double root;
  double x;  // what the search left in its in/out argument
  std::vector<double> points;
  std::string out;  // standard output of the search
};

Outcome Search(std::function<double(double)> fn, double x0, double tol = 1e-9) {
  Recorder rec{std::move(fn), {}};
  Outcome o;
  o.x = x0;
  testing::internal::CaptureStdout();
  o.root = LineSearch(&Recorder::Call, &rec, o.x, tol, 4.0);
  o.out = testing::internal::GetCapturedStdout();
  o.points = rec.points;
  return o;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- roots of known functions ----

struct RootCase {
  const char* name;
  std::function<double(double)> fn;
  double x0;
  double root;
  double tol;  // on the root
};

// Messages name the case rather than dump its bytes (a function object).
void PrintTo(const RootCase& c, std::ostream* os) { *os << c.name; }

class KnownRoots : public testing::TestWithParam<RootCase> {};

TEST_P(KnownRoots, FindsTheRootQuietlyAndLeavesItInX) {
  const RootCase& c = GetParam();
  const Outcome o = Search(c.fn, c.x0);
  EXPECT_NEAR(o.root, c.root, c.tol);
  EXPECT_LT(std::fabs(c.fn(o.root)), 1e-8);
  EXPECT_EQ(o.x, o.root);
  ASSERT_FALSE(o.points.empty());
  EXPECT_EQ(o.points.back(), o.root) << "the callback's last evaluation is at the returned point";
  EXPECT_EQ(o.out, "");
  EXPECT_LT(o.points.size(), 30u);
}

INSTANTIATE_TEST_SUITE_P(
    RootSearch, KnownRoots,
    testing::Values(
        // A line: the fitted parabola degenerates (a = 0); the root of the
        // line must still come out, not an infinite or undefined point.
        RootCase{"Line", [](double x) { return x - 2.0; }, 1.0, 2.0, 1e-12},
        RootCase{"FallingLineFromNegativeStart", [](double x) { return -3.0 - x; }, -1.0, -3.0, 1e-12},
        RootCase{"Parabola", [](double x) { return x * x - 4.0; }, 1.0, 2.0, 1e-12},
        // Not finite (NaN) above 3: the outer point is pulled in until its
        // value is finite.
        RootCase{"SquareRootUndefinedAboveThree", [](double x) { return std::sqrt(3.0 - x) - 1.0; }, 1.0, 2.0,
                 1e-9},
        RootCase{"LogarithmUndefinedAboveThree", [](double x) { return std::log(3.0 - x); }, 1.0, 2.0, 1e-9},
        // Far from the start: the triple moves up by the factor first.
        RootCase{"RootFarAboveStart", [](double x) { return std::log(x / 1000.0); }, 1e-4, 1000.0, 1e-5},
        // And down towards zero.
        RootCase{"RootFarBelowStart", [](double x) { return std::log(x / 3e-6); }, 1e-4, 3e-6, 1e-13}),
    [](const testing::TestParamInfo<RootCase>& info) { return std::string(info.param.name); });

TEST(RootSearch, ParabolaFromTheDocumentedStart) {
  // x^2 - 4 from 1: evaluations at 1, 0.25 and 4; the triple does not move;
  // the fit's first root, -2, lies outside the triple, so the other one, 2,
  // is taken, and it meets the tolerance.
  const Outcome o = Search([](double x) { return x * x - 4.0; }, 1.0);
  ASSERT_EQ(o.points.size(), 4u);
  EXPECT_EQ(o.points[0], 1.0);
  EXPECT_EQ(o.points[1], 0.25);
  EXPECT_EQ(o.points[2], 4.0);
  EXPECT_NEAR(o.points[3], 2.0, 1e-12);
  EXPECT_EQ(o.root, o.points[3]);
  EXPECT_EQ(o.x, o.root);
}

TEST(RootSearch, ParabolaWithoutRealRootsEndsAtItsLeastValue) {
  // (x - 2)^2 + 1 never reaches the tolerance; the parabola steps go to its
  // vertex, where the magnitude is least, and the search ends there.
  const Outcome o = Search([](double x) { return (x - 2.0) * (x - 2.0) + 1.0; }, 1.0);
  EXPECT_NEAR(o.root, 2.0, 1e-12);
  EXPECT_EQ(o.x, o.root);
  EXPECT_EQ(o.points.back(), o.root);
  EXPECT_EQ(o.out, "");
  EXPECT_LT(o.points.size(), 20u);
}

// ---- what the search returns, leaves in x and evaluated last ----

TEST(RootSearch, StartValueThatMeetsTheToleranceIsReturnedAfterOneEvaluation) {
  const Outcome o = Search([](double x) { return x - 1.5; }, 1.5);
  EXPECT_EQ(o.root, 1.5);
  EXPECT_EQ(o.x, 1.5);
  EXPECT_EQ(o.points, std::vector<double>{1.5});
}

TEST(RootSearch, StartAtZeroEndsAtZeroAfterFourEvaluations) {
  // Three equal points and values: the main loop does not run; the normal
  // end evaluates the middle point once more.
  const Outcome o = Search([](double x) { return x + 5.0; }, 0.0);
  EXPECT_EQ(o.root, 0.0);
  EXPECT_EQ(o.x, 0.0);
  EXPECT_EQ(o.points, std::vector<double>(4, 0.0));
  EXPECT_EQ(o.out, "");
}

TEST(RootSearch, ParabolaPointNoBetterThanTheOuterPointEndsAtTheMiddle) {
  // x^2 - 4 with a bump of 50 around its root: the parabola through 0.25, 1
  // and 4 points at 2, where the value is worse than at the outer point 4.
  // The middle point is returned; x holds the parabola point, which was the
  // last evaluation.
  const Outcome o = Search([](double x) { return x * x - 4.0 + (std::fabs(x - 2.0) < 0.5 ? 50.0 : 0.0); }, 1.0);
  ASSERT_EQ(o.points.size(), 4u);
  EXPECT_EQ(o.root, 1.0);
  EXPECT_NEAR(o.x, 2.0, 1e-12);
  EXPECT_EQ(o.x, o.points.back());
  EXPECT_EQ(o.out, "");
}

TEST(RootSearch, ParabolaPointOutsideTheTripleWarnsAndEndsAtTheMiddle) {
  // |x - 0.25| from 1: linear over the triple, with its root on the near
  // point itself, which is not strictly inside the triple.
  const Outcome o = Search([](double x) { return std::fabs(x - 0.25); }, 1.0);
  EXPECT_EQ(o.out, "Oops! Something is wrong! (d>=0)\n");
  EXPECT_EQ(o.root, 1.0);
  EXPECT_EQ(o.x, 0.25) << "x holds the rejected parabola point";
  EXPECT_EQ(o.points, (std::vector<double>{1.0, 0.25, 4.0})) << "the parabola point is not evaluated";
}

TEST(RootSearch, NegativeStartKeepsTheTripleOnTheNegativeSide) {
  const Outcome o = Search([](double x) { return x * x - 4.0; }, -1.0);
  ASSERT_GE(o.points.size(), 3u);
  EXPECT_EQ(o.points[1], -0.25);
  EXPECT_EQ(o.points[2], -4.0);
  EXPECT_NEAR(o.root, -2.0, 1e-12);
  for (double p : o.points) EXPECT_LT(p, 0.0);
}

// ---- every loop ends ----

TEST(RootSearch, CallbackThatIsNeverFiniteStopsTheBracketing) {
  // Without a bound the triple would move towards zero for ever.
  const Outcome o = Search([](double) { return kNaN; }, 1e-4);
  EXPECT_EQ(o.points.size(), static_cast<size_t>(3 + kLineSearchMaxMoves + 1));
  EXPECT_EQ(o.out, "Root search stopped after " + std::to_string(kLineSearchMaxMoves) +
                       " steps without convergence.\n");
  EXPECT_EQ(o.x, o.root);
  EXPECT_EQ(o.points.back(), o.root);
}

TEST(RootSearch, StartValueWithNonFiniteValueOnlyAtZeroEnds) {
  // Zero start value, callback not finite there: the triple cannot move.
  const Outcome o = Search([](double x) { return 1.0 / x - 1.0 / x; }, 0.0);
  EXPECT_EQ(o.points.size(), static_cast<size_t>(3 + kLineSearchMaxMoves + 1));
  EXPECT_EQ(o.root, 0.0);
}

TEST(RootSearch, SlowlyConvergingMainLoopIsBounded) {
  // A fifth-order root: the parabola steps creep towards it far too slowly
  // to reach the tolerance; the pass bound ends the search with the best
  // middle point, evaluated last.
  const Outcome o = Search([](double x) { return std::pow(x - 2.0, 5); }, 1.0);
  EXPECT_EQ(o.out, "Root search stopped after " + std::to_string(kLineSearchMaxPasses) +
                       " steps without convergence.\n");
  EXPECT_LE(o.points.size(), static_cast<size_t>(3 + 2 * kLineSearchMaxPasses + 1));
  EXPECT_LT(std::fabs(o.root - 2.0), 0.1);
  EXPECT_EQ(o.x, o.root);
  EXPECT_EQ(o.points.back(), o.root);
}

TEST(RootSearch, ExceptionFromTheCallbackPassesOn) {
  Recorder rec{[](double x) -> double {
                 if (x > 3.0) throw std::runtime_error("stop");
                 return x - 10.0;
               },
               {}};
  double x = 1.0;
  EXPECT_THROW(LineSearch(&Recorder::Call, &rec, x, 1e-9, 4.0), std::runtime_error);
}

}  // namespace
