#pragma once
// Root search of a function of one variable, used to set the Lagrange
// multiplier. Every evaluation of the callback is a full structure-factor and
// constraint step with side effects on the MEM data object, so the search
// fixes exactly which points it evaluates and which point the callback saw
// last:
//
// - the start value already meets the tolerance: returns it after one
//   evaluation, x unchanged;
// - normal end: returns the middle point of the triple, x holds it, and the
//   callback is evaluated there once more so that its last evaluation is at
//   the returned point;
// - a parabola point meets the tolerance: returns it, x holds it;
// - a parabola point no better than the outer point on its side (or not
//   finite): returns the middle point, x holds the parabola point, which was
//   the last evaluation;
// - the parabola point lies outside the triple: prints a warning and returns
//   the middle point; x holds the parabola point, which was never evaluated.
//
// Every loop is bounded: after kLineSearchMaxMoves moves of one bracketing
// loop, or kLineSearchMaxPasses passes of the main loop, the search prints a
// warning and ends as in the normal end.

// f(ctx, x): the function whose root is sought.
typedef double (*LineSearchFunc)(void* ctx, double x);

// Bound on the moves of each bracketing loop: with the factor 4 they cover 60
// orders of magnitude.
constexpr int kLineSearchMaxMoves = 100;
// Bound on the passes of the main loop. A simple root takes a handful; even a
// triple root, where the parabola steps converge only linearly, takes a few
// hundred evaluations.
constexpr int kLineSearchMaxPasses = 500;

// x: in, the start value; out, the last point the search tried (see above).
// tol: absolute on function values, relative on changes of values and points.
// factor: spacing of the initial triple and of the bracketing moves (> 1).
double LineSearch(LineSearchFunc f, void* ctx, double& x, double tol, double factor);
