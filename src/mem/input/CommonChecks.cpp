// The checks that every data set passes after its reader, whatever its
// format: F000, the cell against its space group, the reflection list and
// the observed values against F000 and the group's absences.

#include "mem/input/CommonChecks.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <vector>

#include "base/Assert.h"
#include "base/IO.h"
#include "base/StructureFactor.h"
#include "mem/MEMData3D.h"
#include "mem/input/DataSetLines.h"
#include "mem/input/ReflectionListCheck.h"

namespace {

const double kDegree = 3.141592653589793 / 180.0;

bool Refuse(const SourcePlace& at, const std::string& fallback, const char* format, ...) KORVANE_PRINTF_LIKE(3, 4);
bool Refuse(const SourcePlace& at, const std::string& fallback, const char* format, ...) {
  const std::string& path = at.path.empty() ? fallback : at.path;
  va_list args;
  va_start(args, format);
  if (at.line > 0) {
    PrintDataSetError(path, at.line, "", format, args);
  } else {
    std::string problem;
    IO::SprintfV(problem, format, args);
    IO::PrintError("Error in %s: %s.\n", path.c_str(), problem.c_str());
  }
  va_end(args);
  return false;
}

class Checks {
 public:
  explicit Checks(MEMData3D& d) : d_(d), src_(d.source_), path_(d.param_.data_path_) {}

  bool Run() { return F000() && Cell() && List() && Absences() && F000AgainstData(); }

 private:
  bool F000();
  bool Cell();
  bool List();
  bool Absences();
  bool F000AgainstData();

  SourcePlace ReflectionPlace(std::size_t p) const {
    SourcePlace at{path_, 0};
    if (p < src_.reflection_lines.size()) at.line = src_.reflection_lines[p];
    return at;
  }
  const int* Hkl(std::size_t p) const { return d_.reflections_[p]->hkl_[0]; }
  // The standard uncertainty of single reflection i, from its weight.
  double Sigma(int i) const {
    const double w = d_.weight_[i];
    if (!(w > 0.0)) return HUGE_VAL;
    return src_.weight_has_e ? std::sqrt(d_.param_.coef_E_ / w) : 1.0 / std::sqrt(w);
  }

  MEMData3D& d_;
  const DataSetSource& src_;
  const std::string& path_;
};

bool Checks::F000() {
  const double pos = d_.f000_pos_, neg = d_.f000_neg_;
  if (!std::isfinite(pos) || !std::isfinite(neg)) return Refuse(src_.f000, path_, "F000 is not a finite number");
  if (pos == 0.0 && neg == 0.0) return Refuse(src_.f000, path_, "F000 is 0");
  if (pos < 0.0) return Refuse(src_.f000, path_, "F000+ is %g; the positive channel needs an F000 of 0 or more", pos);
  if (neg > 0.0) {
    return Refuse(src_.f000, path_,
                  "F000- is %g; the negative channel holds negative densities, so its F000 must be 0 or negative "
                  "(a data set with one F000 is read as one channel)",
                  neg);
  }
  const double total = pos - neg;
  if (pos > kMaxF000 || -neg > kMaxF000) return Refuse(src_.f000, path_, "F000 (%g, %g) is absurdly large", pos, neg);
  if (total < kMinF000) {
    return Refuse(src_.f000, path_,
                  "F000 (%g in all) is too small to compute with (below %g); give the data on a larger scale, "
                  "F000 in electrons (or its square for squared amplitudes)",
                  total, kMinF000);
  }
  return true;
}

bool Checks::Cell() {
  int item = -1;
  const std::string problem =
      CellMetricProblem(d_.cell_.latticeParam_, d_.cell_.latticeParamSu_, d_.cell_.symOp_, &item);
  if (problem.empty()) return true;
  // The line of the parameter named where the format gives each on its own.
  const SourcePlace& own = item >= 0 ? src_.cell_items[item] : src_.cell;
  const SourcePlace& cell = own.line > 0 ? own : src_.cell;
  const SourcePlace& at = cell.line > 0 || !cell.path.empty() ? cell : src_.group;
  return Refuse(at, path_, "%s (space group %s)", problem.c_str(), d_.cell_.spgName_);
}

bool Checks::List() {
  KORVANE_ASSERT(d_.nlead_ == 0);
  std::vector<ReadReflection> list(d_.reflections_.size());
  for (std::size_t p = 0; p < list.size(); ++p) {
    const int* h = Hkl(p);
    for (int c = 0; c < 3; ++c) list[p].hkl[c] = h[c];
    list[p].line = ReflectionPlace(p).line;
  }
  int line = 0;
  const std::string problem = ReflectionListProblem(d_.cell_.symOp_, list, line, src_.friedel_rows);
  if (problem.empty()) return true;
  return Refuse(SourcePlace{path_, line}, path_, "%s", problem.c_str());
}

// A reflection absent in the group has a calculated value of 0 whatever the
// densities: observed clearly above 0, the data contradict the group; weakly
// observed, it stays as an observation of 0 (with its uncertainty) and the
// user is told. Its measured value is noise the fit could never reach and
// would only bias the agreement. The same holds for squared amplitudes,
// whose value for an absent reflection is 0 as well.
bool Checks::Absences() {
  int weak = 0;
  for (int i = 0; i < d_.nref1_; ++i) {
    const int* h = Hkl(static_cast<std::size_t>(i));
    if (!SystematicallyAbsent(d_.cell_.symOp_, h)) continue;
    const double f = std::hypot(d_.fobs_re_[i], d_.fobs_im_[i]);
    const double s = Sigma(i);
    if (f > 3.0 * s) {
      return Refuse(ReflectionPlace(static_cast<std::size_t>(i)), path_,
                    "the reflection %d %d %d is systematically absent in space group %s (its structure factor is 0), "
                    "but it is observed as %g, more than three times its uncertainty %g; the data do not fit the group",
                    h[0], h[1], h[2], d_.cell_.spgName_, f, s);
    }
    d_.fobs_re_[i] = 0.0;
    d_.fobs_im_[i] = 0.0;
    ++weak;
  }
  if (weak > 0) {
    IO::PrintError("Warning: %d observed reflection(s) of %s are systematically absent in space group %s; they are "
                   "weak (below three times their uncertainty) and stay in the data set as observations of 0.\n",
                   weak, path_.c_str(), d_.cell_.spgName_);
  }
  return true;
}

// For densities of the channels' signs |F(h)| cannot exceed F000+ - F000-
// (for squared amplitudes, the Patterson F000). Observed values carry
// errors: a reflection counts as beyond F000 only by more than three of its
// standard uncertainties.
bool Checks::F000AgainstData() {
  const double total = d_.f000_pos_ - d_.f000_neg_;
  for (int i = 0; i < d_.nref1_; ++i) {
    const double f = std::hypot(d_.fobs_re_[i], d_.fobs_im_[i]);
    if (f > total + 3.0 * Sigma(i)) {
      const int* h = Hkl(static_cast<std::size_t>(i));
      const SourcePlace r = ReflectionPlace(static_cast<std::size_t>(i));
      return Refuse(src_.f000, path_,
                    "F000 (%g in all) is smaller than the observed |F| = %g of the reflection %d %d %d on line %d of "
                    "%s; no density of the channels' signs gives that",
                    total, f, h[0], h[1], h[2], r.line, path_.c_str());
    }
  }
  return true;
}

}  // namespace

bool PassCommonChecks(MEMData3D& d) { return Checks(d).Run(); }

std::string CellMetricProblem(const float* p, const float* su, const ObjVector<MatrixD>& ops, int* item) {
  double g[3][3];
  const double len[3] = {p[0], p[1], p[2]};
  const double cosine[3] = {std::cos(p[3] * kDegree), std::cos(p[4] * kDegree), std::cos(p[5] * kDegree)};
  g[0][0] = len[0] * len[0];
  g[1][1] = len[1] * len[1];
  g[2][2] = len[2] * len[2];
  g[1][2] = g[2][1] = len[1] * len[2] * cosine[0];
  g[0][2] = g[2][0] = len[0] * len[2] * cosine[1];
  g[0][1] = g[1][0] = len[0] * len[1] * cosine[2];
  // Refined cells carry rounding and uncertainties: a relative 1e-3 in the
  // lengths (2e-3 in their squares) and about 0.1 degree in the angles, plus
  // three uncertainties where they are known.
  double length_su = 0.0, angle_su = 0.0;
  for (int i = 0; i < 3; ++i) {
    if (su != nullptr && std::isfinite(su[i]) && su[i] > 0.0f) length_su = std::max(length_su, su[i] / len[i]);
    if (su != nullptr && std::isfinite(su[i + 3]) && su[i + 3] > 0.0f) angle_su = std::max(angle_su, su[i + 3] * kDegree);
  }
  const double tolerance = 2e-3 + 3.0 * (2.0 * length_su + angle_su);
  static const char* const kNames[3][3] = {{"length a", "angle gamma", "angle beta"},
                                           {"angle gamma", "length b", "angle alpha"},
                                           {"angle beta", "angle alpha", "length c"}};
  for (std::size_t k = 0; k < ops.size(); ++k) {
    const MatrixD& op = *ops[k];
    double m[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double s = 0.0;
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) s += op(r, i) * g[r][c] * op(c, j);
        m[i][j] = s;
      }
    for (int i = 0; i < 3; ++i)
      for (int j = i; j < 3; ++j) {
        const double scale = std::sqrt(std::max(g[i][i], m[i][i]) * std::max(g[j][j], m[j][j]));
        if (std::fabs(m[i][j] - g[i][j]) > tolerance * scale) {
          // A length on the diagonal, off it the angle between the two axes.
          if (item != nullptr) *item = i == j ? i : 6 - i - j;
          std::string text;
          IO::Sprintf(text,
                      "the cell %g %g %g %g %g %g does not have the shape that the symmetry requires: a symmetry "
                      "operator changes its %s",
                      p[0], p[1], p[2], p[3], p[4], p[5], kNames[i][j]);
          return text;
        }
      }
  }
  return "";
}
