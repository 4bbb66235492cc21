#pragma once
// Vector steps of the orthant-wise variant, which minimises
// f(x) + c * sum |x_i| over a global index range [start, end).
//
// The range is global, so these steps use the offsets of the blocks; the
// vector length is taken from the blocks themselves. "Work-shared" steps follow
// the rule of the vector operations (thread t handles blocks t, t+T, ...);
// "static" steps share the blocks out in contiguous ranges with an OpenMP
// loop and end with its barrier. All may also be called outside a region.

#include "ls/VectorXDMP.h"

// The local index range [lo, hi) of block i that lies inside [start, end).
struct BlockRange {
  int lo;
  int hi;
};
BlockRange owlqn_block_range(const VectorXDMP& v, int i, int start, int end);

// Work-shared, every thread of the region must call it: *out = sum of |x_i|
// over [start, end), added up in block order; final on every thread when it
// returns.
void owlqn_x1norm(double* out, const VectorXDMP& x, int start, int end);

// Work-shared: the pseudo-gradient of f + c*|x|_1: pg_i = g_i outside the
// range; inside it g_i -/+ c by the sign of x_i, and at x_i = 0 the one-sided
// derivative that descends, or 0 when neither does.
void owlqn_pseudo_gradient(VectorXDMP& pg, const VectorXDMP& x, const VectorXDMP& g, double c,
                           int start, int end);

// Static: d_i = 0 inside the range where d_i * pg_i >= 0, so the direction
// never climbs against the pseudo-gradient.
void owlqn_constrain_direction(VectorXDMP& d, const VectorXDMP& pg, int start, int end);

// Static: the orthant of a search, wa_i = xp_i where xp_i != 0, else -gp_i.
void owlqn_orthant(VectorXDMP& wa, const VectorXDMP& xp, const VectorXDMP& gp);

// Work-shared: x_i = 0 inside the range where x_i * wa_i <= 0 (projection
// onto the orthant).
void owlqn_project(VectorXDMP& x, const VectorXDMP& wa, int start, int end);

// The sum of (x_i - xp_i) * gp_i over all elements, added up in block
// order. Opens its own parallel region; call it outside one.
double owlqn_step_dot(const VectorXDMP& x, const VectorXDMP& xp, const VectorXDMP& gp);
