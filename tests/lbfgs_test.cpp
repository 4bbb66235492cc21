// The L-BFGS minimiser: convergence on problems with known minima, agreement
// with a textbook L-BFGS, the same result under several thread counts, the
// status codes, and the mended failure paths.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "lbfgs_test_util.h"

using namespace lbfgs_test;

namespace {

// Vector steps of these small problems are much shorter than a region start:
// two threads keep the runs fast on a loaded machine; the thread-count tests
// set their own numbers.
ScopedThreads default_threads(2);

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------
// A convex quadratic of 1000 variables, f = 1/2 sum a_i (x_i - c_i)^2, whose
// gradient is computed block by block in a parallel region of its own (as the
// MEM objective does). Its minimum is x = c.

const std::vector<int> kUnevenLayout = {0, 1, 137, 400, 0, 250, 211, 1};  // 1000 in all

double QuadA(long long i) { return 1.0 + 3.0 * static_cast<double>(i % 7) / 6.0; }
double QuadC(long long i) { return std::sin(0.37 * static_cast<double>(i)); }

double QuadraticEvaluate(void* instance, const VectorXDMP& x, VectorXDMP& g, int n, double step) {
  int* threads_seen = static_cast<int*>(instance);
  double f = 0.0;
  const int nb = x.NumBlocks();
#pragma omp parallel reduction(+ : f)
  {
#pragma omp single
    *threads_seen = std::max(*threads_seen, omp_get_num_threads());
#pragma omp for schedule(static)
    for (int i = 0; i < nb; ++i) {
      const VectorXD& xb = x.Block(i);
      VectorXD& gb = g.Block(i);
      for (int k = 0; k < xb.Dim(); ++k) {
        const long long gi = x.Offset(i) + k;
        const double r = xb[k] - QuadC(gi);
        gb[k] = QuadA(gi) * r;
        f += 0.5 * QuadA(gi) * r * r;
      }
    }
  }
  return f;
}

TEST(Lbfgs, QuadraticSameResultUnderEveryThreadCount) {
  const int n = 1000;
  std::vector<double> start(n);
  for (int i = 0; i < n; ++i) start[i] = QuadC(i) + 100.0 * std::cos(1.3 * i) + 50.0;
  lbfgs_parameter_t param = Params(LBFGS_LINESEARCH_BACKTRACKING_ARMIJO);
  param.epsilon = 1e-12;
  param.max_iterations = 500;

  std::vector<std::vector<double>> results;
  for (int threads : {1, 2, 3, 8}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    ScopedThreads team(threads);
    VectorXDMP x = MakeVector(kUnevenLayout, start);
    double fx = -1.0;
    int seen = 0;
    const int status = lbfgs(n, x, &fx, QuadraticEvaluate, nullptr, &seen, &param);
    EXPECT_EQ(LBFGS_CONVERGENCE, status);
    EXPECT_EQ(threads, seen);
    EXPECT_LT(fx, 1e-20);
    results.push_back(Flatten(x));
    for (int i = 0; i < n; ++i) ASSERT_NEAR(QuadC(i), results.back()[i], 1e-10) << "x_" << i;
  }
  for (std::size_t r = 1; r < results.size(); ++r)
    for (int i = 0; i < n; ++i) ASSERT_NEAR(results[0][i], results[r][i], 1e-10) << "x_" << i;
}

// A caller that keeps the work vectors hands them to run after run: no run
// prepares them again, and none reads a work vector before writing it, so
// runs on vectors full of NaN give the same bits as runs with their own.
TEST(Lbfgs, KeptWorkVectorsGiveTheSameBits) {
  const int n = 1000;
  std::vector<double> start(n);
  for (int i = 0; i < n; ++i) start[i] = QuadC(i) + 10.0 * std::cos(1.3 * i);
  for (int search : {LBFGS_LINESEARCH_BACKTRACKING_ARMIJO, LBFGS_LINESEARCH_QUADRATIC}) {
    SCOPED_TRACE("linesearch " + std::to_string(search));
    lbfgs_parameter_t param = Params(search);
    param.max_iterations = 7;  // several runs, each ending at its limit
    VectorXDMP own = MakeVector(kUnevenLayout, start);
    VectorXDMP kept = MakeVector(kUnevenLayout, start);
    lbfgs_workspace work;
    work.Prepare(kept, &param);
    auto poison = [](VectorXDMP& v) {
      for (int b = 0; b < v.NumBlocks(); ++b)
        for (int k = 0; k < v.Block(b).Dim(); ++k) v.Block(b)[k] = kNaN;
    };
    const double* g_before = work.g.Block(2).Data();
    for (int run = 0; run < 3; ++run) {
      for (VectorXDMP* v : {&work.xp, &work.g, &work.gp, &work.d}) poison(*v);
      for (int i = 0; i < param.m; ++i) {
        poison(work.pairs[i].s);
        poison(work.pairs[i].y);
      }
      double f_own = -1.0, f_kept = -1.0;
      int seen = 0;
      EXPECT_EQ(lbfgs(n, own, &f_own, QuadraticEvaluate, nullptr, &seen, &param),
                lbfgs(n, kept, &f_kept, QuadraticEvaluate, nullptr, &seen, &param, &work));
      EXPECT_EQ(std::memcmp(&f_own, &f_kept, sizeof f_own), 0) << "run " << run;
      const std::vector<double> a = Flatten(own), b = Flatten(kept);
      ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0) << "run " << run;
    }
    EXPECT_EQ(work.g.Block(2).Data(), g_before);  // prepared once
  }
}

// ---------------------------------------------------------------------------
// Extended Rosenbrock with the Wolfe searches: the minimum is the vector of
// ones.

TEST(Lbfgs, RosenbrockConvergesWithWolfeSearches) {
  for (int n : {2, 100}) {
    for (int search : {LBFGS_LINESEARCH_BACKTRACKING_WOLFE, LBFGS_LINESEARCH_BACKTRACKING_STRONG_WOLFE}) {
      SCOPED_TRACE("n " + std::to_string(n) + ", linesearch " + std::to_string(search));
      lbfgs_parameter_t param = Params(search);
      param.epsilon = 1e-10;
      param.max_iterations = 2000;
      // Uneven blocks, one of them empty; pairs straddle block boundaries.
      std::vector<int> layout = n == 2 ? std::vector<int>{1, 0, 1} : std::vector<int>{33, 0, 50, 17};
      VectorXDMP x = MakeVector(layout, RosenbrockStart(n));
      Problem p{Rosenbrock};
      double fx = -1.0;
      EXPECT_EQ(LBFGS_CONVERGENCE, p.Run(n, x, &fx, &param));
      for (double xi : Flatten(x)) EXPECT_NEAR(1.0, xi, 1e-8);
      EXPECT_LT(fx, 1e-16);
      EXPECT_EQ(n, p.n_seen);
    }
  }
}

// ---------------------------------------------------------------------------
// A textbook L-BFGS (Nocedal and Wright, Algorithm 7.4 for the direction,
// Algorithm 7.5 around it) on plain arrays: first step 1/|g|, then 1, Armijo
// backtracking by halves, pairs with s.y <= 0 skipped.

struct TextbookRun {
  std::vector<Report> iterates;
  int skipped_after_wrap = 0;  // pairs skipped while the history was full
};

double Dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

TextbookRun Textbook(const FlatObjective& f, std::vector<double> x, int m, int iterations) {
  const std::size_t n = x.size();
  std::vector<double> g(n), gn(n), xn(n);
  double fx = f(x, g);
  std::vector<std::vector<double>> S, Y;  // oldest first
  std::vector<double> p(n);
  for (std::size_t i = 0; i < n; ++i) p[i] = -g[i];
  double alpha = 1.0 / Norm(p);
  TextbookRun run;
  for (int k = 1; k <= iterations; ++k) {
    const double slope = Dot(g, p);
    double fn;
    for (;;) {
      for (std::size_t i = 0; i < n; ++i) xn[i] = x[i] + alpha * p[i];
      fn = f(xn, gn);
      if (std::isfinite(fn) && fn <= fx + 1e-4 * alpha * slope) break;
      alpha *= 0.5;
    }
    std::vector<double> s(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
      s[i] = xn[i] - x[i];
      y[i] = gn[i] - g[i];
    }
    x = xn;
    g = gn;
    fx = fn;
    run.iterates.push_back(Report{fx, Norm(x), Norm(g), alpha, k, 0, x});
    if (Dot(s, y) > 0.0) {
      S.push_back(s);
      Y.push_back(y);
      if (static_cast<int>(S.size()) > m) {
        S.erase(S.begin());
        Y.erase(Y.begin());
      }
    } else if (static_cast<int>(S.size()) == m) {
      ++run.skipped_after_wrap;
    }
    // Two-loop recursion: r = H g.
    std::vector<double> q = g, a(S.size());
    for (int i = static_cast<int>(S.size()) - 1; i >= 0; --i) {
      a[i] = Dot(S[i], q) / Dot(Y[i], S[i]);
      for (std::size_t j = 0; j < n; ++j) q[j] -= a[i] * Y[i][j];
    }
    if (S.empty()) {
      alpha = 1.0 / Norm(q);
    } else {
      const double gamma = Dot(S.back(), Y.back()) / Dot(Y.back(), Y.back());
      for (double& e : q) e *= gamma;
      alpha = 1.0;
    }
    for (std::size_t i = 0; i < S.size(); ++i) {
      const double b = Dot(Y[i], q) / Dot(Y[i], S[i]);
      for (std::size_t j = 0; j < n; ++j) q[j] += S[i][j] * (a[i] - b);
    }
    for (std::size_t j = 0; j < n; ++j) p[j] = -q[j];
  }
  return run;
}

void ExpectSameIterates(const FlatObjective& f, const std::vector<double>& start,
                        const std::vector<int>& layout, int* skipped_after_wrap) {
  const int iterations = 30, m = 3;
  const TextbookRun book = Textbook(f, start, m, iterations);
  *skipped_after_wrap = book.skipped_after_wrap;

  lbfgs_parameter_t param = Params(LBFGS_LINESEARCH_BACKTRACKING_ARMIJO);
  param.m = m;
  param.epsilon = 0.0;
  param.max_iterations = iterations;
  VectorXDMP x = MakeVector(layout, start);
  Problem p{f};
  EXPECT_EQ(LBFGSERR_MAXIMUMITERATION, p.Run(static_cast<int>(start.size()), x, nullptr, &param));
  ASSERT_EQ(static_cast<std::size_t>(iterations), p.reports.size());
  for (int k = 0; k < iterations; ++k) {
    SCOPED_TRACE("iteration " + std::to_string(k + 1));
    const Report& got = p.reports[k];
    const Report& want = book.iterates[k];
    EXPECT_EQ(k + 1, got.k);
    EXPECT_NEAR(want.fx, got.fx, 1e-9 * std::max(1.0, std::fabs(want.fx)));
    EXPECT_NEAR(want.step, got.step, 1e-9 * want.step);
    EXPECT_NEAR(want.gnorm, got.gnorm, 1e-8 * std::max(1.0, want.gnorm));
    EXPECT_NEAR(want.xnorm, got.xnorm, 1e-9 * std::max(1.0, want.xnorm));
  }
}

// A strictly convex objective that is not quadratic, so the curvature pairs
// keep changing: sum (e^{x_i} - (1 + i/10) x_i) + 2 sum (x_i - x_{i+1})^2.
double Bowl(const std::vector<double>& x, std::vector<double>& g) {
  double f = 0.0;
  const std::size_t n = x.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double e = std::exp(x[i]), b = 1.0 + 0.1 * static_cast<double>(i);
    f += e - b * x[i];
    g[i] = e - b;
  }
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double r = x[i] - x[i + 1];
    f += 2.0 * r * r;
    g[i] += 4.0 * r;
    g[i + 1] -= 4.0 * r;
  }
  return f;
}

TEST(Lbfgs, FirstIteratesMatchTextbookLbfgs) {
  std::vector<double> start(40);
  for (int i = 0; i < 40; ++i) start[i] = 3.0 * std::cos(0.5 * i);
  int skipped = 0;
  ExpectSameIterates(Bowl, start, {15, 0, 11, 14}, &skipped);
}

// A non-convex objective on which the Armijo search accepts steps with
// s.y <= 0 after the history has filled: the skipped pairs must leave the
// stored ones intact, exactly as the textbook method keeps them.
double Wavy(const std::vector<double>& x, std::vector<double>& g) {
  double f = 0.0;
  const std::size_t n = x.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double c = 1.0 + 0.1 * static_cast<double>(i);
    f += std::cos(x[i]) + c * x[i] * x[i] / 5.0;
    g[i] = -std::sin(x[i]) + 2.0 * c * x[i] / 5.0;
  }
  for (std::size_t i = 0; i + 1 < n; ++i) {
    f += 0.1 * x[i] * x[i + 1];
    g[i] += 0.1 * x[i + 1];
    g[i + 1] += 0.1 * x[i];
  }
  return f;
}

TEST(Lbfgs, SkippedPairsMatchTextbookLbfgs) {
  std::vector<double> start(20);
  for (int i = 0; i < 20; ++i) start[i] = 1.0 + 0.45 * i;
  int skipped = 0;
  ExpectSameIterates(Wavy, start, {7, 0, 13}, &skipped);
  EXPECT_GT(skipped, 0) << "the objective no longer exercises a skipped pair";
}

// A pair with s.y < 0 would turn the next direction uphill: on cos(x) from
// 0.1 the first step lands where the slope is steeper still. Skipping it, the
// run starts afresh and reaches the minimum at pi.
TEST(Lbfgs, PairWithNegativeCurvatureIsSkipped) {
  VectorXDMP x = MakeVector({1}, {0.1});
  Problem p{[](const std::vector<double>& v, std::vector<double>& g) {
    g[0] = -std::sin(v[0]);
    return std::cos(v[0]);
  }};
  lbfgs_parameter_t param = Params(LBFGS_LINESEARCH_BACKTRACKING_ARMIJO);
  param.epsilon = 1e-10;
  double fx = 0.0;
  EXPECT_EQ(LBFGS_CONVERGENCE, p.Run(1, x, &fx, &param));
  // A minimum of cos: an odd multiple of pi.
  const double turns = (Flatten(x)[0] - std::acos(-1.0)) / (2.0 * std::acos(-1.0));
  EXPECT_NEAR(std::round(turns), turns, 1e-9);
  EXPECT_NEAR(-1.0, fx, 1e-15);
}

// ---------------------------------------------------------------------------
// Status codes.

double QuadraticSmall(const std::vector<double>& x, std::vector<double>& g) {
  double f = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double r = x[i] - static_cast<double>(i);
    g[i] = (1.0 + i) * r;
    f += 0.5 * (1.0 + i) * r * r;
  }
  return f;
}

TEST(Lbfgs, ValidationCodesEvaluateNothing) {
  struct Case {
    const char* what;
    void (*change)(lbfgs_parameter_t&);
    int n;
    int status;
  };
  const Case cases[] = {
      {"n < 1", [](lbfgs_parameter_t&) {}, 0, LBFGSERR_INVALID_N},
      {"m < 1", [](lbfgs_parameter_t& p) { p.m = 0; }, 10, LBFGSERR_INVALID_M},
      {"epsilon < 0", [](lbfgs_parameter_t& p) { p.epsilon = -1e-9; }, 10, LBFGSERR_INVALID_EPSILON},
      {"past < 0", [](lbfgs_parameter_t& p) { p.past = -1; }, 10, LBFGSERR_INVALID_TESTPERIOD},
      {"delta < 0", [](lbfgs_parameter_t& p) { p.delta = -1; }, 10, LBFGSERR_INVALID_DELTA},
      {"min_step < 0", [](lbfgs_parameter_t& p) { p.min_step = -1; }, 10, LBFGSERR_INVALID_MINSTEP},
      {"max_step < min_step", [](lbfgs_parameter_t& p) { p.max_step = 1e-21; }, 10,
       LBFGSERR_INVALID_MAXSTEP},
      {"ftol < 0", [](lbfgs_parameter_t& p) { p.ftol = -1; }, 10, LBFGSERR_INVALID_FTOL},
      {"Wolfe: wolfe = ftol", [](lbfgs_parameter_t& p) { p.wolfe = p.ftol; }, 10, LBFGSERR_INVALID_WOLFE},
      {"Wolfe: wolfe = 1", [](lbfgs_parameter_t& p) { p.wolfe = 1.0; }, 10, LBFGSERR_INVALID_WOLFE},
      {"strong Wolfe: wolfe < ftol",
       [](lbfgs_parameter_t& p) {
         p.linesearch = LBFGS_LINESEARCH_BACKTRACKING_STRONG_WOLFE;
         p.wolfe = 1e-5;
       },
       10, LBFGSERR_INVALID_WOLFE},
      {"gtol < 0", [](lbfgs_parameter_t& p) { p.gtol = -1; }, 10, LBFGSERR_INVALID_GTOL},
      {"xtol < 0", [](lbfgs_parameter_t& p) { p.xtol = -1; }, 10, LBFGSERR_INVALID_XTOL},
      {"max_linesearch < 1", [](lbfgs_parameter_t& p) { p.max_linesearch = 0; }, 10,
       LBFGSERR_INVALID_MAXLINESEARCH},
      {"orthantwise_c < 0", [](lbfgs_parameter_t& p) { p.orthantwise_c = -1; }, 10,
       LBFGSERR_INVALID_ORTHANTWISE},
      {"orthantwise_start < 0", [](lbfgs_parameter_t& p) { p.orthantwise_start = -1; }, 10,
       LBFGSERR_INVALID_ORTHANTWISE_START},
      {"orthantwise_start > length", [](lbfgs_parameter_t& p) { p.orthantwise_start = 11; }, 10,
       LBFGSERR_INVALID_ORTHANTWISE_START},
      {"orthantwise_end > length", [](lbfgs_parameter_t& p) { p.orthantwise_end = 11; }, 10,
       LBFGSERR_INVALID_ORTHANTWISE_END},
      {"linesearch 4", [](lbfgs_parameter_t& p) { p.linesearch = 4; }, 10, LBFGSERR_INVALID_LINESEARCH},
      {"linesearch -1", [](lbfgs_parameter_t& p) { p.linesearch = -1; }, 10,
       LBFGSERR_INVALID_LINESEARCH},
      {"orthant-wise with linesearch 0",
       [](lbfgs_parameter_t& p) {
         p.orthantwise_c = 0.5;
         p.linesearch = 0;
       },
       10, LBFGSERR_INVALID_LINESEARCH},
      {"orthant-wise with linesearch 1",
       [](lbfgs_parameter_t& p) {
         p.orthantwise_c = 0.5;
         p.linesearch = 1;
       },
       10, LBFGSERR_INVALID_LINESEARCH},
      // The first failing test wins.
      {"epsilon before linesearch",
       [](lbfgs_parameter_t& p) {
         p.epsilon = -1;
         p.linesearch = 9;
       },
       10, LBFGSERR_INVALID_EPSILON},
  };
  const std::vector<double> start = {5, 4, 3, 2, 1, 0, -1, -2, -3, -4};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lbfgs_parameter_t param = Params(LBFGS_LINESEARCH_BACKTRACKING_WOLFE);
    c.change(param);
    const lbfgs_parameter_t before = param;
    VectorXDMP x = MakeVector({4, 0, 6}, start);
    Problem p{QuadraticSmall};
    double fx = 123.0;
    EXPECT_EQ(c.status, p.Run(c.n, x, &fx, &param));
    EXPECT_TRUE(p.steps.empty());
    EXPECT_EQ(start, Flatten(x));
    EXPECT_EQ(123.0, fx);
    EXPECT_EQ(0, std::memcmp(&before, &param, sizeof param)) << "the caller's record changed";
  }
}

TEST(Lbfgs, BoundaryValuesAreAccepted) {
  struct Case {
    const char* what;
    void (*change)(lbfgs_parameter_t&);
  };
  const Case cases[] = {
      {"Armijo search ignores wolfe", [](lbfgs_parameter_t& p) {
         p.linesearch = 1;
         p.wolfe = p.ftol;
       }},
      {"orthantwise_start = length", [](lbfgs_parameter_t& p) {
         p.orthantwise_c = 0.5;
         p.orthantwise_start = 10;
       }},
      {"orthantwise_end = length", [](lbfgs_parameter_t& p) {
         p.orthantwise_c = 0.5;
         p.orthantwise_end = 10;
       }},
      {"zero tolerances", [](lbfgs_parameter_t& p) {
         p.min_step = 0;
         p.ftol = 0;
         p.past = 0;
         p.delta = 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lbfgs_parameter_t param = Params(LBFGS_LINESEARCH_BACKTRACKING_WOLFE);
    c.change(param);
    param.epsilon = 1e-9;
    VectorXDMP x = MakeVector({4, 0, 6}, std::vector<double>(10, 3.0));
    Problem p{QuadraticSmall};
    EXPECT_EQ(LBFGS_CONVERGENCE, p.Run(10, x, nullptr, &param));
  }
}

TEST(Lbfgs, DefaultParameters) {
  lbfgs_parameter_t p;
  std::memset(&p, 0x55, sizeof p);
  lbfgs_parameter_init(&p);
  EXPECT_EQ(6, p.m);
  EXPECT_EQ(1e-5, p.epsilon);
  EXPECT_EQ(0, p.past);
  EXPECT_EQ(1e-5, p.delta);
  EXPECT_EQ(0, p.max_iterations);
  EXPECT_EQ(0, p.linesearch);
  EXPECT_EQ(40, p.max_linesearch);
  EXPECT_EQ(1e-20, p.min_step);
  EXPECT_EQ(1e20, p.max_step);
  EXPECT_EQ(1e-4, p.ftol);
  EXPECT_EQ(0.9, p.wolfe);
  EXPECT_EQ(0.9, p.gtol);
  EXPECT_EQ(1e-16, p.xtol);
  EXPECT_EQ(0.0, p.orthantwise_c);
  EXPECT_EQ(0, p.orthantwise_start);
  EXPECT_EQ(-1, p.orthantwise_end);

  // A null record behaves exactly like the defaults: both run the same
  // minimisation, trial for trial, to convergence at x_i = i.
  VectorXDMP x1 = MakeVector({3}, {1, 2, 4}), x2 = MakeVector({3}, {1, 2, 4});
  Problem p1{QuadraticSmall}, p2{QuadraticSmall};
  double f1 = 7.0, f2 = 7.0;
  EXPECT_EQ(LBFGS_CONVERGENCE, p1.Run(3, x1, &f1, nullptr));
  EXPECT_EQ(LBFGS_CONVERGENCE, p2.Run(3, x2, &f2, &p));
  EXPECT_GT(p1.steps.size(), 1u);
  EXPECT_EQ(p1.steps, p2.steps);
  EXPECT_EQ(Flatten(x1), Flatten(x2));
  EXPECT_EQ(f1, f2);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(i, Flatten(x1)[i], 1e-4);
  EXPECT_LT(f1, 1e-8);
}

TEST(Lbfgs, MallocGivesZeroedArrays) {
  double* a = lbfgs_malloc(1000);
  ASSERT_NE(nullptr, a);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(0.0, a[i]);
  lbfgs_free(a);
  EXPECT_EQ(nullptr, lbfgs_malloc(-1));
}

// Codes that come out of a run, each with the point and value handed back.
TEST(Lbfgs, RunStatusCodes) {
  const std::vector<double> start = {5, 4, 3, 2};
  const FlatObjective nan_value = [](const std::vector<double>& x, std::vector<double>& g) {
    for (std::size_t i = 0; i < x.size(); ++i) g[i] = x[i];
    return kNaN;
  };
  const FlatObjective nan_gradient = [](const std::vector<double>& x, std::vector<double>& g) {
    for (double& e : g) e = kNaN;
    return 1.0;
  };
  const FlatObjective flat = [](const std::vector<double>& x, std::vector<double>& g) {
    for (double& e : g) e = 0.0;
    return 2.5;
  };
  // A value so large that no trial registers a decrease, with a gradient that
  // never changes: the accepted step leaves f as it was and teaches nothing.
  const FlatObjective stuck = [](const std::vector<double>& x, std::vector<double>& g) {
    for (double& e : g) e = 0.5;
    return 1e20;
  };
  struct Case {
    const char* what;
    FlatObjective objective;
    void (*change)(lbfgs_parameter_t&);
    int (*decide)(const Report&);
    int status;
    int evaluations;    // -1: not checked
    int reports;
    double fx_after;    // value in the objective pointer (set to 123 before)
  };
  const Case cases[] = {
      {"progress stops at k = 1 with -1", QuadraticSmall, [](lbfgs_parameter_t&) {},
       [](const Report& r) { return r.k == 1 ? -1 : 0; }, -1, -1, 1, kNaN},
      {"progress stops with its own value", QuadraticSmall, [](lbfgs_parameter_t&) {},
       [](const Report& r) { return r.k == 2 ? 42 : 0; }, 42, -1, 2, kNaN},
      {"iteration limit", QuadraticSmall, [](lbfgs_parameter_t& p) { p.max_iterations = 5; },
       nullptr, LBFGSERR_MAXIMUMITERATION, -1, 5, kNaN},
      {"converged after one step", QuadraticSmall, [](lbfgs_parameter_t& p) { p.epsilon = 10.0; },
       nullptr, LBFGS_CONVERGENCE, -1, 1, kNaN},
      {"always NaN: evaluations used up", nan_value, [](lbfgs_parameter_t&) {}, nullptr,
       LBFGSERR_MAXIMUMLINESEARCH, 41, 0, 123.0},
      {"always NaN: step below min_step", nan_value, [](lbfgs_parameter_t& p) { p.min_step = 1e-3; },
       nullptr, LBFGSERR_MINIMUMSTEP, -1, 0, 123.0},
      {"always NaN: step above max_step", nan_value,
       [](lbfgs_parameter_t& p) {
         p.min_step = 0;
         p.max_step = 1e-6;
       },
       nullptr, LBFGSERR_MAXIMUMSTEP, 2, 0, 123.0},
      {"NaN gradient: no usable first step", nan_gradient, [](lbfgs_parameter_t&) {}, nullptr,
       LBFGSERR_INVALIDPARAMETERS, 1, 0, 1.0},
      {"zero gradient: infinite first step refused", flat, [](lbfgs_parameter_t&) {}, nullptr,
       LBFGSERR_INVALIDPARAMETERS, 1, 0, 2.5},
      {"no progress possible (sufficient decrease alone)", stuck,
       [](lbfgs_parameter_t& p) {
         p.linesearch = LBFGS_LINESEARCH_BACKTRACKING_ARMIJO;  // Wolfe would grow the step forever
         p.max_iterations = 100;  // a regression shows as -997, not as a hang
       },
       nullptr, LBFGSERR_ROUNDING_ERROR, 2, 1, kNaN},
  };
  for (const Case& c : cases) {
    for (int search : {1, 2, 3}) {
      SCOPED_TRACE(std::string(c.what) + ", linesearch " + std::to_string(search));
      lbfgs_parameter_t param = Params(search);
      c.change(param);
      VectorXDMP x = MakeVector({1, 0, 3}, start);
      Problem p{c.objective};
      if (c.decide) p.decide = c.decide;
      double fx = 123.0;
      EXPECT_EQ(c.status, p.Run(4, x, &fx, &param));
      if (c.evaluations >= 0) {
        EXPECT_EQ(static_cast<std::size_t>(c.evaluations), p.steps.size());
      }
      ASSERT_EQ(static_cast<std::size_t>(c.reports), p.reports.size());
      if (p.reports.empty()) {
        EXPECT_EQ(start, Flatten(x));
        EXPECT_EQ(c.fx_after, fx);
      } else {
        // The run hands back the last reported point and its value.
        EXPECT_EQ(p.reports.back().x, Flatten(x));
        EXPECT_EQ(p.reports.back().fx, fx);
      }
    }
  }
}

// A line search that fails after some iterations: x and the stored value are
// those of the last accepted point, not of the rejected trial.
TEST(Lbfgs, FailedSearchRestoresTheLastAcceptedPoint) {
  for (int search : {1, 2, 3}) {
    SCOPED_TRACE("linesearch " + std::to_string(search));
    int calls = 0;
    Problem p{[&calls](const std::vector<double>& x, std::vector<double>& g) {
      double f = Rosenbrock(x, g);
      // From the seventh evaluation on the function jumps up far away from
      // the start, so the next search runs out of evaluations.
      return ++calls >= 7 ? f + 1e6 : f;
    }};
    lbfgs_parameter_t param = Params(search);
    param.max_linesearch = 5;
    VectorXDMP x = MakeVector({1, 1, 2}, RosenbrockStart(4));
    double fx = 123.0;
    const int status = p.Run(4, x, &fx, &param);
    EXPECT_EQ(LBFGSERR_MAXIMUMLINESEARCH, status);
    ASSERT_FALSE(p.reports.empty());
    EXPECT_EQ(p.reports.back().x, Flatten(x));
    EXPECT_EQ(p.reports.back().fx, fx);
    EXPECT_LT(fx, 1e5);
  }
}

// The relative-decrease test compares with |f|: an objective that stays
// negative and keeps decreasing must not stop at once.
TEST(Lbfgs, RelativeDecreaseWithNegativeObjective) {
  const FlatObjective shifted = [](const std::vector<double>& x, std::vector<double>& g) {
    return QuadraticSmall(x, g) - 1000.0;
  };
  lbfgs_parameter_t param = Params(LBFGS_LINESEARCH_BACKTRACKING_ARMIJO);
  param.past = 1;
  param.delta = 0.0;  // only an increase would stop the run
  param.epsilon = 1e-6;
  VectorXDMP x = MakeVector({2, 3}, {9, -9, 9, -9, 9});
  Problem p{shifted};
  EXPECT_EQ(LBFGS_CONVERGENCE, p.Run(5, x, nullptr, &param));
  EXPECT_GT(p.reports.size(), 3u);

  // With the gradient test off, the relative test ends the run once the
  // decrease stalls, near the minimum.
  param.epsilon = 0.0;
  param.past = 3;
  param.delta = 1e-10;
  param.max_iterations = 1000;
  VectorXDMP y = MakeVector({2, 3}, {9, -9, 9, -9, 9});
  Problem q{shifted};
  double fx = 0.0;
  EXPECT_EQ(LBFGS_STOP, q.Run(5, y, &fx, &param));
  EXPECT_NEAR(-1000.0, fx, 1e-6);
  ASSERT_GE(q.reports.size(), 3u);
  const std::size_t k = q.reports.size() - 1;  // the report of iteration k+1
  EXPECT_LT((q.reports[k - 3].fx - q.reports[k].fx) / std::fabs(q.reports[k].fx), param.delta);
}

// The relative test looks back `past` iterations: with past = 3 it first
// applies at k = 3, against the start value.
TEST(Lbfgs, RelativeDecreaseLooksBackPastIterations) {
  lbfgs_parameter_t param = Params(LBFGS_LINESEARCH_BACKTRACKING_ARMIJO);
  param.past = 3;
  param.delta = 1e3;  // any decrease is too small
  param.epsilon = 0.0;
  VectorXDMP x = MakeVector({3}, {9, -9, 9});
  Problem p{[](const std::vector<double>& v, std::vector<double>& g) {
    return QuadraticSmall(v, g) + 1.0;
  }};
  EXPECT_EQ(LBFGS_STOP, p.Run(3, x, nullptr, &param));
  EXPECT_EQ(3u, p.reports.size());
}

// ---------------------------------------------------------------------------
// Orthant-wise variant: f = 1/2 sum a_i (x_i - c_i)^2 + C sum |x_i| over a
// range has the soft-thresholded minimum x_i = sign(c_i) max(|c_i| - C/a_i, 0)
// inside the range and c_i outside it. The vector holds two "channels": n,
// handed to the callbacks, is half its length, and the L1 range reaches into
// the second half.

double OwlA(std::size_t i) { return 1.0 + static_cast<double>(i % 4); }
double OwlC(std::size_t i) { return 3.0 * std::sin(1.7 * static_cast<double>(i) + 0.2); }

double OwlQuadratic(const std::vector<double>& x, std::vector<double>& g) {
  double f = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double r = x[i] - OwlC(i);
    g[i] = OwlA(i) * r;
    f += 0.5 * OwlA(i) * r * r;
  }
  return f;
}

TEST(Lbfgs, OrthantWiseSoftThreshold) {
  const double C = 1.5;
  const int len = 40, n = 20;
  struct Range {
    int start, end, effective_end;
  };
  for (const Range& r : {Range{3, -1, len}, Range{5, 33, 33}, Range{0, len, len}}) {
    for (int threads : {1, 3}) {
      SCOPED_TRACE("range " + std::to_string(r.start) + ".." + std::to_string(r.end) + ", threads " +
                   std::to_string(threads));
      ScopedThreads team(threads);
      lbfgs_parameter_t param = Params(LBFGS_LINESEARCH_BACKTRACKING_WOLFE);
      param.orthantwise_c = C;
      param.orthantwise_start = r.start;
      param.orthantwise_end = r.end;
      param.epsilon = 1e-8;
      std::vector<double> start(len);
      for (int i = 0; i < len; ++i) start[i] = (i % 3 == 0) ? 0.0 : 2.0 * std::cos(0.9 * i);
      VectorXDMP x = MakeVector({7, 0, 13, 11, 9}, start);
      Problem p{OwlQuadratic};
      double fx = 0.0;
      EXPECT_EQ(LBFGS_CONVERGENCE, p.Run(n, x, &fx, &param));
      const std::vector<double> got = Flatten(x);
      double expect_f = 0.0;
      for (int i = 0; i < len; ++i) {
        double want = OwlC(i);
        if (i >= r.start && i < r.effective_end) {
          want = std::copysign(std::max(std::fabs(want) - C / OwlA(i), 0.0), want);
          expect_f += C * std::fabs(want);
        }
        expect_f += 0.5 * OwlA(i) * (want - OwlC(i)) * (want - OwlC(i));
        if (want == 0.0) {
          EXPECT_EQ(0.0, got[i]) << "x_" << i;
        } else {
          EXPECT_NEAR(want, got[i], 1e-7) << "x_" << i;
        }
      }
      EXPECT_NEAR(expect_f, fx, 1e-10);
      EXPECT_EQ(n, p.n_seen);
    }
  }
}

}  // namespace
