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

// Bracketing by halving and doubling, then parabola vertices with golden-
// section steps (linesearch 0). It accepts a point that passes the
// sufficient-decrease and the curvature test |g.s| <= gtol (-g.s at xp);
// at a limit it still succeeds when some trial lowered f, and then ends at
// its best trial. gp and wa are not used.
int line_search_quardratic(int n, VectorXDMP& x, double* f, VectorXDMP& g, const VectorXDMP& s,
                           double* stp, const VectorXDMP& xp, const VectorXDMP& gp, VectorXDMP& wa,
                           callback_data_t* cd, const lbfgs_parameter_t* param);

// The search of More and Thuente, which ends at a step that satisfies the
// strong Wolfe conditions with ftol and gtol. No value of linesearch selects
// it; it is called directly or handed to lbfgs_with_line_search(). On failure
// x, g and *f are at its last trial, as for every search. gp and wa are not
// used.
int line_search_morethuente(int n, VectorXDMP& x, double* f, VectorXDMP& g, const VectorXDMP& s,
                            double* stp, const VectorXDMP& xp, const VectorXDMP& gp, VectorXDMP& wa,
                            callback_data_t* cd, const lbfgs_parameter_t* param);

// lbfgs() driven by the given search instead of the one param->linesearch
// selects (which is then not consulted); the other parameters are validated
// as by lbfgs(). For the plain minimiser only: with a non-zero orthantwise_c
// it returns LBFGSERR_INVALID_LINESEARCH.
int lbfgs_with_line_search(int n, VectorXDMP& x, double* ptr_fx, lbfgs_evaluate_t proc_evaluate,
                           lbfgs_progress_t proc_progress, void* instance, const lbfgs_parameter_t* param,
                           line_search_proc search);
