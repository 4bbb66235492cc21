#pragma once
// Helpers of the minimiser tests: distributed vectors from plain arrays and
// back, and objectives written as plain C++ callables behind the minimiser's
// callback pointers.

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "ls/lbfgs.h"
#include "ls/linesearch.h"

namespace lbfgs_test {

// Sets the threads of the following parallel regions; restores the number on
// leaving the scope.
class ScopedThreads {
 public:
  explicit ScopedThreads(int n) : saved_(omp_get_max_threads()) { omp_set_num_threads(n); }
  ~ScopedThreads() { omp_set_num_threads(saved_); }
  ScopedThreads(const ScopedThreads&) = delete;
  ScopedThreads& operator=(const ScopedThreads&) = delete;

 private:
  int saved_;
};

inline VectorXDMP MakeVector(const std::vector<int>& lengths, const std::vector<double>& values) {
  VectorXDMP v;
  std::size_t next = 0;
  for (int len : lengths) {
    VectorXD* b = new VectorXD(len);
    for (int k = 0; k < len; ++k) (*b)[k] = values.at(next++);
    v.AddBlock(b);
  }
  EXPECT_EQ(values.size(), next);
  return v;
}

inline std::vector<double> Flatten(const VectorXDMP& v) {
  std::vector<double> out;
  for (int i = 0; i < v.NumBlocks(); ++i)
    for (int k = 0; k < v.Block(i).Dim(); ++k) out.push_back(v.Block(i)[k]);
  return out;
}

inline void Scatter(const std::vector<double>& values, VectorXDMP& v) {
  std::size_t next = 0;
  for (int i = 0; i < v.NumBlocks(); ++i)
    for (int k = 0; k < v.Block(i).Dim(); ++k) v.Block(i)[k] = values.at(next++);
}

inline double Norm(const std::vector<double>& v) {
  double s = 0.0;
  for (double e : v) s += e * e;
  return std::sqrt(s);
}

// An objective on plain arrays: returns f(x) and fills g (already sized).
using FlatObjective = std::function<double(const std::vector<double>& x, std::vector<double>& g)>;

// One iteration as the progress callback saw it.
struct Report {
  double fx, xnorm, gnorm, step;
  int k, ls;
  std::vector<double> x;
};

// The callbacks' user data: the objective, a record of the calls, and an
// optional progress decision.
struct Problem {
  explicit Problem(FlatObjective f) : objective(std::move(f)) {}
  FlatObjective objective;
  std::vector<double> steps;      // trial step of every evaluation
  std::vector<Report> reports;
  std::function<int(const Report&)> decide;  // null: always go on
  int n_seen = -1;

  static double Evaluate(void* instance, const VectorXDMP& x, VectorXDMP& g, int n, double step) {
    Problem* p = static_cast<Problem*>(instance);
    p->steps.push_back(step);
    p->n_seen = n;
    std::vector<double> xf = Flatten(x), gf(xf.size(), 0.0);
    double f = p->objective(xf, gf);
    Scatter(gf, g);
    return f;
  }

  static int Progress(void* instance, const VectorXDMP& x, const VectorXDMP& g, double fx, double xnorm,
                      double gnorm, double step, int n, int k, int ls) {
    Problem* p = static_cast<Problem*>(instance);
    p->reports.push_back(Report{fx, xnorm, gnorm, step, k, ls, Flatten(x)});
    return p->decide ? p->decide(p->reports.back()) : 0;
  }

  int Run(int n, VectorXDMP& x, double* fx, const lbfgs_parameter_t* param) {
    return lbfgs(n, x, fx, Evaluate, Progress, this, param);
  }
};

// Extended Rosenbrock: sum over pairs of 100 (x_{2i+1} - x_{2i}^2)^2 + (1 - x_{2i})^2.
inline double Rosenbrock(const std::vector<double>& x, std::vector<double>& g) {
  double f = 0.0;
  for (std::size_t i = 0; i + 1 < x.size(); i += 2) {
    const double t1 = 1.0 - x[i], t2 = 10.0 * (x[i + 1] - x[i] * x[i]);
    g[i + 1] = 20.0 * t2;
    g[i] = -2.0 * (x[i] * g[i + 1] + t1);
    f += t1 * t1 + t2 * t2;
  }
  return f;
}

inline std::vector<double> RosenbrockStart(int n) {
  std::vector<double> x(n);
  for (int i = 0; i < n; ++i) x[i] = (i % 2 == 0) ? -1.2 : 1.0;
  return x;
}

inline lbfgs_parameter_t Params(int linesearch) {
  lbfgs_parameter_t p;
  lbfgs_parameter_init(&p);
  p.linesearch = linesearch;
  return p;
}

// 1/2 |x|^2; where `spoiled` holds, the value becomes `value`, or with
// spoil_gradient the gradient becomes NaN instead.
FlatObjective HalfSquare(std::function<bool(const std::vector<double>&)> spoiled = nullptr,
                         double value = std::numeric_limits<double>::quiet_NaN(), bool spoil_gradient = false) {
  return [=](const std::vector<double>& x, std::vector<double>& g) {
    double f = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      g[i] = x[i];
      f += 0.5 * x[i] * x[i];
    }
    if (spoiled && spoiled(x)) {
      if (!spoil_gradient) return value;
      for (double& e : g) e = std::numeric_limits<double>::quiet_NaN();
    }
    return f;
  };
}

// One line search from xp along s: the vectors in the given blocks, f and g
// at xp computed from the objective.
struct Search {
  Search(FlatObjective f, const std::vector<double>& xp_values, const std::vector<double>& s_values,
         const std::vector<int>& layout)
      : problem(std::move(f)),
        x(MakeVector(layout, xp_values)),
        xp(MakeVector(layout, xp_values)),
        s(MakeVector(layout, s_values)),
        g(MakeVector(layout, std::vector<double>(xp_values.size(), 0.0))),
        gp(MakeVector(layout, std::vector<double>(xp_values.size(), 0.0))),
        wa(MakeVector(layout, std::vector<double>(xp_values.size(), 0.0))) {
    std::vector<double> gf(xp_values.size());
    fx = problem.objective(xp_values, gf);
    Scatter(gf, g);
    Scatter(gf, gp);
    cd = callback_data_t{static_cast<int>(xp_values.size()), &problem, Problem::Evaluate, nullptr};
  }

  // Any search with the common signature.
  int With(line_search_proc search, double step, const lbfgs_parameter_t& param) {
    stp = step;
    return search(cd.n, x, &fx, g, s, &stp, xp, gp, wa, &cd, &param);
  }
  int Plain(double step, const lbfgs_parameter_t& param) { return With(line_search_backtracking, step, param); }
  // gp must hold the pseudo-gradient at xp.
  int Orthantwise(double step, const lbfgs_parameter_t& param) {
    return With(line_search_backtracking_owlqn, step, param);
  }

  Problem problem;
  VectorXDMP x, xp, s, g, gp, wa;
  double fx = 0.0, stp = 0.0;
  callback_data_t cd;
};

}  // namespace lbfgs_test
