// L-BFGS with each of its line searches minimises the Rosenbrock function and
// a random convex quadratic whose minimiser is known; the default parameters
// run a minimisation to convergence.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "lbfgs_test_util.h"

using namespace lbfgs_test;

namespace {

ScopedThreads default_threads(2);

// f = 1/2 (x - x*)'A(x - x*) with A = Q' D Q (Q orthogonal from Householder
// reflections, D from 1 to 100) and a random x*. The minimum value is 0, so
// that a search that compares values alone can resolve it as well as one
// that uses slopes.
struct ConvexQuadratic {
  explicit ConvexQuadratic(int n, unsigned seed) : n(n), A(n * n, 0.0), xstar(n) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Start from D and apply three reflections H = I - 2 w w'/(w'w) on both sides.
    for (int i = 0; i < n; ++i) A[i * n + i] = 1.0 + 99.0 * i / (n - 1);
    for (int r = 0; r < 3; ++r) {
      std::vector<double> w(n);
      double ww = 0.0;
      for (double& e : w) {
        e = u(gen);
        ww += e * e;
      }
      Reflect(w, ww);
    }
    for (double& e : xstar) e = 3.0 * u(gen);
  }

  // A = H A H.
  void Reflect(const std::vector<double>& w, double ww) {
    std::vector<double> Aw(n, 0.0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) Aw[i] += A[i * n + j] * w[j];
    double wAw = 0.0;
    for (int i = 0; i < n; ++i) wAw += w[i] * Aw[i];
    const double k = 2.0 / ww;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        A[i * n + j] += -k * (Aw[i] * w[j] + w[i] * Aw[j]) + k * k * wAw * w[i] * w[j];
  }

  double operator()(const std::vector<double>& x, std::vector<double>& g) const {
    double f = 0.0;
    for (int i = 0; i < n; ++i) {
      double Ar = 0.0;
      for (int j = 0; j < n; ++j) Ar += A[i * n + j] * (x[j] - xstar[j]);
      g[i] = Ar;
      f += 0.5 * (x[i] - xstar[i]) * Ar;
    }
    return f;
  }

  int n;
  std::vector<double> A, xstar;
};

// One way of choosing the line search.
struct SearchChoice {
  const char* name;
  int linesearch;          // the value given to lbfgs()
  line_search_proc direct;  // or a search handed over directly
};

const SearchChoice kSearches[] = {
    {"quadratic", LBFGS_LINESEARCH_QUADRATIC, nullptr},
    {"More-Thuente", LBFGS_LINESEARCH_QUADRATIC, line_search_morethuente},
    {"backtracking, Armijo", LBFGS_LINESEARCH_BACKTRACKING_ARMIJO, nullptr},
    {"backtracking, Wolfe", LBFGS_LINESEARCH_BACKTRACKING_WOLFE, nullptr},
    {"backtracking, strong Wolfe", LBFGS_LINESEARCH_BACKTRACKING_STRONG_WOLFE, nullptr},
};

int Minimise(const SearchChoice& c, Problem& p, VectorXDMP& x, double* fx, lbfgs_parameter_t param) {
  param.linesearch = c.linesearch;
  const int n = static_cast<int>(x.Size());
  if (c.direct)
    return lbfgs_with_line_search(n, x, fx, Problem::Evaluate, Problem::Progress, &p, &param, c.direct);
  return p.Run(n, x, fx, &param);
}

TEST(LbfgsSearches, EachSearchMinimisesRosenbrock) {
  for (const SearchChoice& c : kSearches) {
    for (int n : {2, 100}) {
      SCOPED_TRACE(std::string(c.name) + ", n " + std::to_string(n));
      lbfgs_parameter_t param;
      lbfgs_parameter_init(&param);
      param.epsilon = 1e-10;
      param.max_iterations = 3000;
      VectorXDMP x = MakeVector(n == 2 ? std::vector<int>{1, 0, 1} : std::vector<int>{33, 0, 50, 17},
                                RosenbrockStart(n));
      Problem p{Rosenbrock};
      double fx = -1.0;
      EXPECT_EQ(LBFGS_CONVERGENCE, Minimise(c, p, x, &fx, param));
      for (double xi : Flatten(x)) EXPECT_NEAR(1.0, xi, 1e-7);
      EXPECT_LT(fx, 1e-14);
    }
  }
}

TEST(LbfgsSearches, EachSearchMinimisesARandomConvexQuadratic) {
  const ConvexQuadratic q(40, 11);
  for (const SearchChoice& c : kSearches) {
    SCOPED_TRACE(c.name);
    lbfgs_parameter_t param;
    lbfgs_parameter_init(&param);
    param.epsilon = 1e-10;
    param.max_iterations = 2000;
    VectorXDMP x = MakeVector({7, 13, 0, 20}, std::vector<double>(q.n, 0.0));
    Problem p{[&q](const std::vector<double>& xs, std::vector<double>& g) { return q(xs, g); }};
    double fx = 0.0;
    EXPECT_EQ(LBFGS_CONVERGENCE, Minimise(c, p, x, &fx, param));
    const std::vector<double> xf = Flatten(x);
    for (int i = 0; i < q.n; ++i) EXPECT_NEAR(q.xstar[i], xf[i], 1e-8) << "x_" << i;
    EXPECT_LT(fx, 1e-16);
  }
}

TEST(LbfgsSearches, DefaultParametersRunToConvergence) {
  // A null record and the record of lbfgs_parameter_init select the
  // quadratic search and converge by the default test |g| <= 1e-5 max(1, |x|).
  for (bool null_record : {true, false}) {
    SCOPED_TRACE(null_record ? "null record" : "initialised record");
    lbfgs_parameter_t param;
    lbfgs_parameter_init(&param);
    VectorXDMP x = MakeVector({1, 1}, RosenbrockStart(2));
    Problem p{Rosenbrock};
    double fx = -1.0;
    EXPECT_EQ(LBFGS_CONVERGENCE, p.Run(2, x, &fx, null_record ? nullptr : &param));
    ASSERT_FALSE(p.reports.empty());
    const Report& last = p.reports.back();
    EXPECT_LE(last.gnorm / std::max(1.0, last.xnorm), 1e-5);
    for (double xi : Flatten(x)) EXPECT_NEAR(1.0, xi, 1e-4);
  }
}

}  // namespace
