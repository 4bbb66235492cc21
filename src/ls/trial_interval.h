#pragma once
// The interval of uncertainty of the More-Thuente line search and the step
// minimisers it chooses from. Steps u and v are two points on the line with
// values fu, fv and directional derivatives du, dv.

// Minimiser of the cubic that interpolates (u, fu, du) and (v, fv, dv).
double cubic_minimizer(double u, double fu, double du, double v, double fv, double dv);

// The same for slopes of one sign that flatten from u to v: the minimiser
// of the cubic beyond v, or, when it has none there, the limit (xmax or
// xmin) in the direction from u to v.
double cubic_minimizer_safeguarded(double u, double fu, double du, double v, double fv, double dv,
                                   double xmin, double xmax);

// Minimiser of the quadratic through (u, fu) and (v, fv) with slope du at u.
double quadratic_minimizer(double u, double fu, double du, double v, double fv);

// Zero of the line through the slopes (u, du) and (v, dv).
double secant_minimizer(double u, double du, double v, double dv);

// Updates the interval from the best end (x, fx, dx), the other end
// (y, fy, dy) and the trial (t, ft, dt), and puts the next trial step into
// *t, kept within [tmin, tmax]. *brackt tells whether a minimiser is known to
// lie between x and y. Returns 0, or, while bracketed, a code for a trial
// outside the interval (-1003), a best end that does not descend towards the
// trial (-994) or tmax < tmin (-1002); then nothing changes.
int update_trial_interval(double* x, double* fx, double* dx, double* y, double* fy, double* dy, double* t,
                          double ft, double dt, double tmin, double tmax, bool* brackt);
