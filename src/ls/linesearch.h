#pragma once
// The line searches of the L-BFGS minimiser and what they share with it.
//
// Every search moves from xp along s to x = xp + stp*s. It returns the number
// of evaluations (at least 1) on success, with x, *f and g at the accepted
// point and *stp the step taken, or a negative status code, with x, g and *f
// at the last trial. Each vector step is a parallel region of its own; the
// evaluate callback runs on the calling thread between regions.

#include "ls/lbfgs.h"

struct tag_callback_data {
  int n;                        // the problem size given to lbfgs()
  void* instance;               // the caller's user pointer
  lbfgs_evaluate_t evaluate;
  lbfgs_progress_t progress;
};
typedef tag_callback_data callback_data_t;

typedef int (*line_search_proc)(int n, VectorXDMP& x, double* f, VectorXDMP& g, const VectorXDMP& s,
                                double* stp, const VectorXDMP& xp, const VectorXDMP& gp, VectorXDMP& wa,
                                callback_data_t* cd, const lbfgs_parameter_t* param);

// Backtracking with the sufficient-decrease test (linesearch 1), the Wolfe
// test (2) or the strong Wolfe test (3). gp and wa are not used.
int line_search_backtracking(int n, VectorXDMP& x, double* f, VectorXDMP& g, const VectorXDMP& s,
                             double* stp, const VectorXDMP& xp, const VectorXDMP& gp, VectorXDMP& wa,
                             callback_data_t* cd, const lbfgs_parameter_t* param);

// Backtracking of the orthant-wise variant: gp is the pseudo-gradient at xp,
// wa receives the orthant of the search; *f includes the L1 term.
int line_search_backtracking_owlqn(int n, VectorXDMP& x, double* f, VectorXDMP& g,
                                   const VectorXDMP& s, double* stp, const VectorXDMP& xp,
                                   const VectorXDMP& gp, VectorXDMP& wa, callback_data_t* cd,
                                   const lbfgs_parameter_t* param);
