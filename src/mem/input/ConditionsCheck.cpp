// The ranges of the run conditions. A value outside its range (a NaN or
// infinite multiplier, an algorithm the program does not have) would run
// to a meaningless result reported as success, or run nothing and overwrite
// earlier results: it is refused with the item named, whether it came from
// a conditions file or the dialogue.

#include <cmath>

#include "base/IO.h"
#include "mem/MEMParam.h"

namespace {

bool Finite(double v) { return std::isfinite(v); }

bool OneOf(int v, std::initializer_list<int> allowed) {
  for (int a : allowed)
    if (v == a) return true;
  return false;
}

}  // namespace

bool MEMParam::FindProblem(int& item, std::string& text) const {
  struct Rule {
    int item;
    bool ok;
    const char* format;  // what the item must be, with %s for the value
  };
  std::string v[12];
  IO::Sprintf(v[0], "%d", start_);
  IO::Sprintf(v[1], "%d", algorithm_);
  IO::Sprintf(v[2], "%d", lm_type_);
  IO::Sprintf(v[3], "%g", lambda_);
  IO::Sprintf(v[4], "%g", weight_x_);
  IO::Sprintf(v[5], "%g", mult_exponent_);
  IO::Sprintf(v[6], "%g", static_cast<double>(coef_t_));
  IO::Sprintf(v[7], "%g", static_cast<double>(coef_E_));
  IO::Sprintf(v[8], "%d", max_cycles_);
  IO::Sprintf(v[9], "%g %g %g %g %g %g %g %g", fraction_[0], fraction_[1], fraction_[2], fraction_[3], fraction_[4],
              fraction_[5], fraction_[6], fraction_[7]);
  IO::Sprintf(v[10], "%d", prior_);
  IO::Sprintf(v[11], "%g", grid_spacing_);
  bool fractions_ok = true;
  double fraction_sum = 0.0;
  for (double f : fraction_) {
    if (!Finite(f) || f < 0.0) fractions_ok = false;
    fraction_sum += f;
  }
  if (!(fraction_sum > 0.0)) fractions_ok = false;

  const Rule rules[] = {
      {6, OneOf(start_, {0, 1}), "The start densities must be 0 (uniform) or 1 (restart), not %s."},
      // 3 runs ZSPA, then the Cambridge algorithm; 7 runs no analysis and
      // writes the state of cycle 0.
      {7, OneOf(algorithm_, {0, 1, 2, 3, 7}), "The optimization algorithm must be 0, 1 or 2, not %s."},
      {9, OneOf(lm_type_, {0, 1, 2}), "The source of the initial Lagrangian multiplier must be 0, 1 or 2, not %s."},
      {10, Finite(lambda_) && lambda_ >= 0.0, "The Lagrangian multiplier lambda must be a finite number of 0 or more, not %s."},
      {10, Finite(weight_x_), "The weighting parameter x must be a finite number, not %s."},
      {10, Finite(mult_exponent_), "The multiplicity exponent must be a finite number, not %s."},
      {11, Finite(coef_t_) && coef_t_ >= 0.0f, "The coefficient t must be a finite number of 0 or more, not %s."},
      {12, Finite(coef_E_) && coef_E_ > 0.0f, "The coefficient E must be a positive finite number, not %s."},
      {15, max_cycles_ >= 0, "The maximum number of cycles must not be negative (%s)."},
      {17, fractions_ok, "The fractions of lambda must be finite, not negative, and not all 0, not %s."},
      {18, OneOf(prior_, {0, 1}), "The prior densities must be 0 (uniform) or 1 (from a file), not %s."},
      {19, Finite(grid_spacing_) && grid_spacing_ > 0.0, "The grid spacing must be a positive finite number, not %s."},
  };
  const std::string* value[] = {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11]};
  for (std::size_t i = 0; i < sizeof rules / sizeof rules[0]; ++i) {
    if (rules[i].ok) continue;
    item = rules[i].item;
    IO::Sprintf(text, rules[i].format, value[i]->c_str());
    return true;
  }
  return false;
}
