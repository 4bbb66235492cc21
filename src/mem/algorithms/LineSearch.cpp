// Root search for the Lagrange multiplier: a triple of points spaced by a
// constant factor is moved until it encloses the root (or the smallest
// value), then the root of the parabola through the three points alternates
// with golden-section steps.

#include "mem/algorithms/LineSearch.h"

#include <cmath>
#include <cstdio>

#include "base/MatrixD.h"

namespace {

// 2 - (1 + sqrt 5)/2: the golden-section fraction of the larger interval.
constexpr double kGolden = 0.3819660112501051;

// The working triple: x2 is the middle point.
struct Triple {
  double x1, x2, x3;
  double f1, f2, f3;
};

void WarnUnfinished(int steps) {
  std::printf("Root search stopped after %d steps without convergence.\n", steps);
}

// Normal end: the callback's last evaluation is at the returned point, so
// the caller's state belongs to it.
double EndAt(LineSearchFunc f, void* ctx, double& x, double at) {
  x = at;
  f(ctx, at);
  return at;
}

// a x^2 + b x + c through the three points, by an LU solve of the 3x3
// Vandermonde system.
void FitParabola(const Triple& t, double& a, double& b, double& c) {
  double m[9] = {t.x1 * t.x1, t.x2 * t.x2, t.x3 * t.x3,  // column of x^2
                 t.x1,        t.x2,        t.x3,         // column of x
                 1.0,         1.0,         1.0};
  double rhs[3] = {t.f1, t.f2, t.f3};
  MatrixD A(m, 3, 3, 3);
  MatrixD B(rhs, 3, 1, 3);
  SolverData sd;
  sd.CreateForGeTRS(A);
  A.GeTRS(B, sd, 'N');
  a = rhs[0];
  b = rhs[1];
  c = rhs[2];
}

// A point lies outside the triple when it is not strictly between the middle
// point and either outer point's far side; a point that is not finite is
// never usable.
bool Outside(const Triple& t, double r) {
  if (!std::isfinite(r)) return true;
  return (r - t.x2) / (t.x1 - t.x2) >= 1.0 || (r - t.x2) / (t.x3 - t.x2) >= 1.0;
}

// The two roots of a x^2 + b x + c with discriminant D >= 0, first
// -(b + sqrt D)/(2a), then (sqrt D - b)/(2a). Each is formed without
// cancellation, so a parabola that is nearly a line (a -> 0) still yields
// the root of that line as one of the two.
void Roots(double a, double b, double c, double D, double& first, double& second) {
  const double s = std::sqrt(D);
  if (b >= 0.0) {
    const double q = -(b + s) / 2.0;
    first = q / a;
    second = c / q;
  } else {
    const double q = (s - b) / 2.0;
    first = c / q;
    second = q / a;
  }
}

bool KeepSearching(const Triple& t, double tol) {
  return std::fabs(t.f2) > tol && std::fabs(t.f1 - t.f2) > std::fabs(t.f1 * tol) &&
         std::fabs(t.f3 - t.f2) > std::fabs(t.f3 * tol) && std::fabs(t.x3 - t.x2) > std::fabs(t.x3 * tol) &&
         std::fabs(t.x2 - t.x1) > std::fabs(tol * t.x2);
}

// A golden-section step into the larger of the two intervals.
void GoldenStep(LineSearchFunc f, void* ctx, double& x, Triple& t) {
  if (std::fabs(t.x1 - t.x2) > std::fabs(t.x2 - t.x3)) {
    const double g = t.x2 + (t.x1 - t.x2) * kGolden;
    x = g;
    const double fg = f(ctx, g);
    if (std::fabs(fg) > std::fabs(t.f2)) {
      t.x1 = g;
      t.f1 = fg;
    } else {
      t = {t.x1, g, t.x2, t.f1, fg, t.f2};
    }
  } else {
    const double g = t.x2 - (t.x2 - t.x3) * kGolden;
    x = g;
    const double fg = f(ctx, g);
    if (std::fabs(fg) > std::fabs(t.f2)) {
      t.x3 = g;
      t.f3 = fg;
    } else {
      t = {t.x2, g, t.x3, t.f2, fg, t.f3};
    }
  }
}

}  // namespace

double LineSearch(LineSearchFunc f, void* ctx, double& x, double tol, double factor) {
  const double x0 = x;
  Triple t;
  t.x2 = x0;
  t.f2 = f(ctx, x0);
  if (std::fabs(t.f2) < tol) return x0;
  t.x1 = x0 / factor;
  t.f1 = f(ctx, t.x1);
  t.x3 = x0 * factor;
  t.f3 = f(ctx, t.x3);

  // Move down, towards zero, while the middle value is not finite or the
  // point nearer zero is smaller in magnitude with the same sign.
  for (int k = 0; !std::isfinite(t.f2) || (std::fabs(t.f2) > std::fabs(t.f1) && t.f1 * t.f2 > 0); ++k) {
    if (k == kLineSearchMaxMoves) {
      WarnUnfinished(k);
      return EndAt(f, ctx, x, t.x2);
    }
    const double xn = t.x1 / factor;
    const double fn = f(ctx, xn);
    t = {xn, t.x1, t.x2, fn, t.f1, t.f2};
  }

  // Move up while the outer point is finite, smaller in magnitude and of the
  // same sign.
  for (int k = 0; std::isfinite(t.f3) && std::fabs(t.f2) > std::fabs(t.f3) && t.f2 * t.f3 > 0; ++k) {
    if (k == kLineSearchMaxMoves) {
      WarnUnfinished(k);
      return EndAt(f, ctx, x, t.x2);
    }
    const double xn = t.x3 * factor;
    const double fn = f(ctx, xn);
    t = {t.x2, t.x3, xn, t.f2, t.f3, fn};
  }

  // Pull the outer point towards the middle while it is not finite or still
  // the better one of the two.
  for (int k = 0; !std::isfinite(t.f3) || (std::fabs(t.f2) > std::fabs(t.f3) && t.f2 * t.f3 > 0); ++k) {
    if (k == kLineSearchMaxMoves) {
      WarnUnfinished(k);
      return EndAt(f, ctx, x, t.x2);
    }
    const double xn = t.x2 + (t.x3 - t.x2) / factor;
    const double fn = f(ctx, xn);
    if (!std::isfinite(fn)) {
      t.x3 = xn;  // f3 keeps its value
      continue;
    }
    if (std::fabs(t.x3 - t.x2) < std::fabs(tol * t.x3))
      return EndAt(f, ctx, x, std::fabs(t.f2) > std::fabs(t.f3) ? t.x3 : t.x2);
    if (std::fabs(t.f2) > std::fabs(t.f3) && t.f2 * t.f3 > 0) {
      t = {t.x2, t.x3, xn, t.f2, t.f3, fn};
    } else {
      t.x3 = xn;
      t.f3 = fn;
    }
  }

  for (int pass = 0; KeepSearching(t, tol); ++pass) {
    if (pass == kLineSearchMaxPasses) {
      WarnUnfinished(pass);
      break;
    }
    double a, b, c;
    FitParabola(t, a, b, c);
    const double D = b * b - (c * 4) * a;
    double r;
    if (D >= 0) {
      double second;
      Roots(a, b, c, D, r, second);
      if (Outside(t, r)) r = second;
      x = r;
      if (Outside(t, r)) {
        std::printf("Oops! Something is wrong! (d>=0)\n");
        return t.x2;
      }
    } else {
      r = -b / (2 * a);  // the vertex
      x = r;
      if (Outside(t, r)) {
        std::printf("Oops! Something is wrong! (d<0)\n");
        return t.x2;
      }
    }

    const double fr = f(ctx, r);
    if (std::fabs(fr) < tol) return r;
    // A value that is not finite is no better than any point of the triple.
    if (!std::isfinite(fr)) return t.x2;
    if (std::fabs(r) < std::fabs(t.x2)) {  // on the side of x1
      if ((fr - t.f2) / (t.f1 - t.f2) >= 1) return t.x2;
      if (fr * t.f1 <= 0 || t.f2 * fr <= 0 || std::fabs(t.f2) > std::fabs(fr)) {
        t = {t.x1, r, t.x2, t.f1, fr, t.f2};
      } else {
        t.x1 = r;
        t.f1 = fr;
      }
    } else {  // on the side of x3
      if ((fr - t.f2) / (t.f3 - t.f2) >= 1) return t.x2;
      if (t.f2 * fr <= 0 || t.f3 * fr <= 0 || std::fabs(t.f2) > std::fabs(fr)) {
        t = {t.x2, r, t.x3, t.f2, fr, t.f3};
      } else {
        t.x3 = r;
        t.f3 = fr;
      }
    }

    if (t.f1 * t.f2 > 0 && t.f2 * t.f3 > 0) GoldenStep(f, ctx, x, t);
  }
  return EndAt(f, ctx, x, t.x2);
}
