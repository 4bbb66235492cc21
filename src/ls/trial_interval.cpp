// Interval update of the More-Thuente search: the four cases of the trial's
// value and slope against the best end, each choosing between a cubic and a
// quadratic or secant step.

#include "ls/trial_interval.h"

#include <algorithm>
#include <cmath>

#include "ls/lbfgs.h"

namespace {

struct Cubic {
  double theta, s, gamma_squared_scaled;
};

// theta = 3 (fu - fv)/d + du + dv and the scale s = max(|theta|, |du|, |dv|)
// that keeps the discriminant from overflowing.
Cubic CubicTerms(double u, double fu, double du, double v, double fv, double dv) {
  const double d = v - u;
  const double theta = (fu - fv) * 3.0 / d + du + dv;
  const double s = std::max({std::fabs(theta), std::fabs(du), std::fabs(dv)});
  const double a = theta / s;
  return Cubic{theta, s, a * a - (du / s) * (dv / s)};
}

// The step chosen when the trial has no usable value or slope: the interval
// is closed at the trial and the next step bisects towards the best end.
void CloseAtUnusableTrial(double* x, double* y, double* fy, double* dy, double* t, double ft, double dt,
                          double tmin, double tmax, bool* brackt) {
  *brackt = true;
  *y = *t;
  *fy = ft;
  *dy = dt;
  *t = std::min(std::max(*x + 0.5 * (*t - *x), tmin), tmax);
}

}  // namespace

double cubic_minimizer(double u, double fu, double du, double v, double fv, double dv) {
  const double d = v - u;
  const Cubic c = CubicTerms(u, fu, du, v, fv, dv);
  double gamma = c.s * std::sqrt(c.gamma_squared_scaled);
  if (v < u) gamma = -gamma;
  const double p = gamma - du + c.theta;
  const double q = gamma - du + gamma + dv;
  return u + p / q * d;
}

double cubic_minimizer_safeguarded(double u, double fu, double du, double v, double fv, double dv,
                                   double xmin, double xmax) {
  const double d = v - u;
  const Cubic c = CubicTerms(u, fu, du, v, fv, dv);
  double gamma = c.s * std::sqrt(std::max(0.0, c.gamma_squared_scaled));
  if (u < v) gamma = -gamma;
  const double p = gamma - dv + c.theta;
  const double q = gamma - dv + gamma + du;
  const double r = p / q;
  if (r < 0.0 && gamma != 0.0) return v - r * d;
  // The cubic has no minimiser beyond v: go on in the direction of the step
  // from u to v. Choosing the limit by the sign of theta instead would send
  // a decreasing, flattening search back to the start of its interval, where
  // it stalls.
  return u < v ? xmax : xmin;
}

double quadratic_minimizer(double u, double fu, double du, double v, double fv) {
  const double d = v - u;
  return u + du / ((fu - fv) / d + du) / 2.0 * d;
}

double secant_minimizer(double u, double du, double v, double dv) { return v + dv / (dv - du) * (u - v); }

int update_trial_interval(double* x, double* fx, double* dx, double* y, double* fy, double* dy, double* t,
                          double ft, double dt, double tmin, double tmax, bool* brackt) {
  if (*brackt) {
    if (*t <= std::min(*x, *y) || std::max(*x, *y) <= *t) return LBFGSERR_OUTOFINTERVAL;
    if (0.0 <= *dx * (*t - *x)) return LBFGSERR_INCREASEGRADIENT;
    if (tmax < tmin) return LBFGSERR_INCORRECT_TMINMAX;
  }
  // An infinite or NaN value would turn every interpolated step into NaN,
  // and the search would go on evaluating at a step that is not a number.
  if (!std::isfinite(ft) || !std::isfinite(dt)) {
    CloseAtUnusableTrial(x, y, fy, dy, t, ft, dt, tmin, tmax, brackt);
    return 0;
  }

  const bool dsign = dt * (*dx / std::fabs(*dx)) < 0.0;  // the slopes differ in sign
  bool bound;
  double newt;
  if (*fx < ft) {
    // A higher value: the minimiser lies between x and t.
    *brackt = true;
    bound = true;
    const double mc = cubic_minimizer(*x, *fx, *dx, *t, ft, dt);
    const double mq = quadratic_minimizer(*x, *fx, *dx, *t, ft);
    newt = std::fabs(mc - *x) < std::fabs(mq - *x) ? mc : mc + 0.5 * (mq - mc);
  } else if (dsign) {
    // A lower value with the slope turned: bracketed as well.
    *brackt = true;
    bound = false;
    const double mc = cubic_minimizer(*x, *fx, *dx, *t, ft, dt);
    const double mq = secant_minimizer(*x, *dx, *t, dt);
    newt = std::fabs(mc - *t) > std::fabs(mq - *t) ? mc : mq;
  } else if (std::fabs(dt) < std::fabs(*dx)) {
    // Lower, same slope sign, the slope flattening.
    bound = true;
    const double mc = cubic_minimizer_safeguarded(*x, *fx, *dx, *t, ft, dt, tmin, tmax);
    const double mq = secant_minimizer(*x, *dx, *t, dt);
    if (*brackt)
      newt = std::fabs(*t - mc) < std::fabs(*t - mq) ? mc : mq;
    else
      newt = std::fabs(*t - mc) > std::fabs(*t - mq) ? mc : mq;
  } else {
    // Lower, same slope sign, not flattening.
    bound = false;
    if (*brackt)
      newt = cubic_minimizer(*t, ft, dt, *y, *fy, *dy);
    else
      newt = *x < *t ? tmax : tmin;
  }

  if (*fx < ft) {
    *y = *t;
    *fy = ft;
    *dy = dt;
  } else {
    if (dsign) {
      *y = *x;
      *fy = *fx;
      *dy = *dx;
    }
    *x = *t;
    *fx = ft;
    *dx = dt;
  }

  // Rounding can leave the interpolation without a number; fall back on
  // bisection of the interval, or on the extrapolation limit.
  if (std::isnan(newt)) newt = *brackt ? *x + 0.5 * (*y - *x) : tmax;
  if (tmax < newt) newt = tmax;
  if (newt < tmin) newt = tmin;
  if (*brackt && bound) {
    const double q = *x + 0.66 * (*y - *x);
    if (*x < *y) {
      if (q < newt) newt = q;
    } else {
      if (newt < q) newt = q;
    }
  }
  *t = newt;
  return 0;
}
