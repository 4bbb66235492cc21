#pragma once
// Limited-memory BFGS minimiser on block-distributed vectors.
//
// lbfgs() keeps the last m pairs of step and gradient differences, builds a
// quasi-Newton direction from them by the two-loop recursion and moves along
// it with a line search. Every vector step runs in a parallel region of its
// own in which thread t handles the blocks t, t+T, ... of every vector, so a
// caller whose blocks are per-thread slices keeps each thread on its memory.
// With a non-zero orthantwise_c it minimises f(x) + c * sum |x_i| over an
// index range instead (orthant-wise variant).

#include <memory>

#include "ls/VectorXDMP.h"

// Status codes of lbfgs() and of the line searches.
enum {
  LBFGS_CONVERGENCE = 0,               // |g| / max(1, |x|) <= epsilon
  LBFGS_STOP = 1,                      // relative decrease below delta
  LBFGSERR_MAXIMUMITERATION = -997,    // max_iterations reached
  LBFGSERR_INVALID_N = -1020,
  LBFGSERR_INVALID_M = -1019,          // m < 1
  LBFGSERR_INVALID_EPSILON = -1017,
  LBFGSERR_INVALID_TESTPERIOD = -1016,  // past < 0
  LBFGSERR_INVALID_DELTA = -1015,
  LBFGSERR_INVALID_LINESEARCH = -1014,
  LBFGSERR_INVALID_MINSTEP = -1013,
  LBFGSERR_INVALID_MAXSTEP = -1012,
  LBFGSERR_INVALID_FTOL = -1011,
  LBFGSERR_INVALID_WOLFE = -1010,
  LBFGSERR_INVALID_GTOL = -1009,
  LBFGSERR_INVALID_XTOL = -1008,
  LBFGSERR_INVALID_MAXLINESEARCH = -1007,
  LBFGSERR_INVALID_ORTHANTWISE = -1006,
  LBFGSERR_INVALID_ORTHANTWISE_START = -1005,
  LBFGSERR_INVALID_ORTHANTWISE_END = -1004,
  LBFGSERR_OUTOFINTERVAL = -1003,      // interval update only: trial outside the bracket
  LBFGSERR_INCORRECT_TMINMAX = -1002,  // interval update only: tmax < tmin
  LBFGSERR_ROUNDING_ERROR = -1001,     // no further progress possible
  LBFGSERR_MINIMUMSTEP = -1000,        // the step fell below min_step
  LBFGSERR_MAXIMUMSTEP = -999,         // the step rose above max_step
  LBFGSERR_MAXIMUMLINESEARCH = -998,   // max_linesearch evaluations used
  LBFGSERR_WIDTHTOOSMALL = -996,       // interval narrower than xtol allows
  LBFGSERR_INVALIDPARAMETERS = -995,   // initial step not positive and finite
  LBFGSERR_INCREASEGRADIENT = -994,    // not a descent direction
};

// Line-search choices.
enum {
  LBFGS_LINESEARCH_QUADRATIC = 0,
  LBFGS_LINESEARCH_BACKTRACKING_ARMIJO = 1,
  LBFGS_LINESEARCH_BACKTRACKING_WOLFE = 2,   // also the orthant-wise search
  LBFGS_LINESEARCH_BACKTRACKING_STRONG_WOLFE = 3,
};

struct lbfgs_parameter_t {
  int m;                  // stored correction pairs (at least 1)
  double epsilon;         // stop when |g| / max(1, |x|) <= epsilon
  int past;               // distance of the relative-decrease test; 0 = off
  double delta;           // relative-decrease threshold
  int max_iterations;     // 0 = no limit
  int linesearch;         // see the line-search choices
  int max_linesearch;     // evaluations allowed in one line search
  double min_step;
  double max_step;
  double ftol;            // sufficient-decrease coefficient
  double wolfe;           // curvature coefficient of the backtracking searches
  double gtol;            // curvature coefficient of the quadratic and More-Thuente searches
  double xtol;            // relative interval width of the quadratic and More-Thuente searches
  double orthantwise_c;   // L1 coefficient; 0 = plain L-BFGS
  int orthantwise_start;  // first variable of the L1 term
  int orthantwise_end;    // end (exclusive) of the L1 range; negative = all
};

// Returns f(x) and fills every block of g. Called on the thread that called
// lbfgs(), outside any parallel region; step is 0 at the first call.
typedef double (*lbfgs_evaluate_t)(void* instance, const VectorXDMP& x, VectorXDMP& g, int n,
                                   double step);

// Reports iteration k (from 1); returning non-zero stops the run with that
// status. gnorm is the norm of the pseudo-gradient in the orthant-wise variant.
typedef int (*lbfgs_progress_t)(void* instance, const VectorXDMP& x, const VectorXDMP& g, double fx,
                                double xnorm, double gnorm, double step, int n, int k, int ls);

// Fills *param with the defaults.
void lbfgs_parameter_init(lbfgs_parameter_t* param);

// One stored correction pair.
struct tag_iteration_data {
  double alpha = 0.0;  // coefficient of the two-loop recursion
  VectorXDMP s;        // x - xp
  VectorXDMP y;        // g - gp
  double ys = 0.0;     // y.s
};

// The minimiser's work vectors: previous point, gradient, previous gradient,
// direction and the m pairs (and two more for the orthant-wise variant). A
// caller that runs the minimiser again and again on variables of one layout
// prepares them once and hands them to every run: then no run allocates, and
// memory that is not there fails Prepare, before the caller has begun. No run
// reads a work vector before it has written it, so between runs the caller
// may use Spare() for its own work.
class lbfgs_workspace {
 public:
  // Sizes every vector for variables of x's layout and the parameters' pair
  // count (the defaults for null); throws std::bad_alloc when they do not fit.
  void Prepare(const VectorXDMP& x, const lbfgs_parameter_t* param);
  // True when prepared for x's layout and these parameters.
  bool Fits(const VectorXDMP& x, const lbfgs_parameter_t& param) const;
  // A vector of the variables' layout, free between runs.
  VectorXDMP& Spare() { return d; }

  VectorXDMP xp, g, gp, d, w, pg;
  std::unique_ptr<tag_iteration_data[]> pairs;
  int m = 0;
  bool orthantwise = false;
};

// Minimises from x (changed in place; on return the last accepted point).
// n is handed to the callbacks; param may be null for the defaults; ptr_fx
// may be null, otherwise it receives the last finite objective value of an
// accepted point. work, when given, holds the work vectors (prepared here
// when it does not fit yet); otherwise the run allocates its own.
int lbfgs(int n, VectorXDMP& x, double* ptr_fx, lbfgs_evaluate_t proc_evaluate,
          lbfgs_progress_t proc_progress, void* instance, const lbfgs_parameter_t* param,
          lbfgs_workspace* work = nullptr);

// A zeroed heap array of n doubles, null when it cannot be allocated.
double* lbfgs_malloc(int n);
void lbfgs_free(double* x);
