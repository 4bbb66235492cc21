// The "ffo" data set: reflection lines only, "h k l x1 ... x7". Its cell, space
// group, grid and F000 come from the "alb" file that names it. Of the seven
// numbers the amplitude F = x2 and the count c = x7 are used: the observed
// structure factor is (F, 0) and its weight 4 E c / F, the inverse of the
// variance F / (4 E c).

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/StructureFactor.h"
#include "mem/MEMData3D.h"
#include "mem/input/DataSetCheck.h"
#include "mem/input/DataSetLines.h"
#include "mem/input/ReflectionColumns.h"
#include "mem/input/TextLines.h"

namespace {

// Reads up to n numbers from the start of text; returns how many were read.
int ScanNumbers(const char* text, double* v, int n) {
  int got = 0;
  const char* p = text;
  while (got < n) {
    char* end = nullptr;
    const double x = std::strtod(p, &end);
    if (end == p) break;
    v[got++] = x;
    p = end;
  }
  return got;
}

// Lines with fewer than ten numbers, which are passed over.
struct ShortLines {
  int count = 0;
  int first = 0;  // line number of the first
};

bool ReadLine(MEMData3D& d, TextLines& in, double e, ReflectionColumns& columns, ShortLines& skipped) {
  double v[10];
  const int n = ScanNumbers(in.Line().c_str(), v, 10);
  // A line without h k l and seven numbers is no reflection line (a heading,
  // a summary); it is passed over, and the warning after the read counts it.
  if (n < 10) {
    if (skipped.count++ == 0) skipped.first = in.LineNumber();
    return true;
  }
  for (int i = 0; i < 10; ++i) {
    if (!std::isfinite(v[i])) return in.Refuse("number %d of the line is not a finite number", i + 1);
  }
  for (int i = 0; i < 3; ++i) {
    if (!IndexInRange(v[i]) || v[i] != std::floor(v[i]))
      return in.Refuse("the Miller index %g is not a whole number in range", v[i]);
  }
  const double f = v[4];
  const double c = v[9];
  if (!(f > 0.0)) return in.Refuse("F (the 5th number) is %g; the weight 4 E c / F needs a positive F", f);
  const double w = 4.0 * e * c / f;
  if (!(std::isfinite(w) && w > 0.0)) {
    return in.Refuse("the weight 4 E c / F = %g is not a positive finite number (E = %g, c = %g, F = %g)", w, e, c, f);
  }
  d.AddReflection(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]));
  d.reflections_[d.reflections_.size() - 1]->fcalcA_ = f;
  d.source_.reflection_lines.push_back(in.LineNumber());
  columns.fobs_re.push_back(f);
  columns.fobs_im.push_back(0.0);
  columns.weight.push_back(w);
  columns.adhoc_weight.push_back(1.0);
  return true;
}

}  // namespace

bool MEMData3D::ReadFFO(const std::string& path) {
  // Only the "alb" file gives the cell, the space group and F000.
  if (param_.hkl0_flag_ == 0) {
    IO::PrintError(
        "Error in %s: an \"ffo\" data set holds reflections only; name it in an \"alb\" file, which gives "
        "its cell, space group and F000.\n",
        path.c_str());
    return false;
  }
  FILE* f = OpenDataSet(path);
  if (f == nullptr) return false;
  TextLines in(f, path, "<#");
  // The cell, the group and F000 are the "alb" file's.
  source_.reflection_lines.clear();
  source_.friedel_rows = false;
  source_.weight_has_e = true;
  ReflectionColumns columns;
  const double e = param_.coef_E_;
  ShortLines skipped;
  bool ok = true;
  while (ok && in.Next()) ok = ReadLine(*this, in, e, columns, skipped);
  ok = ok && !in.Failed();
  std::fclose(f);
  if (!ok) return false;
  if (skipped.count > 0) {
    IO::PrintError("Warning: %d line(s) of %s with fewer than ten numbers (h k l and seven values) were skipped, the "
                   "first at line %d.\n",
                   skipped.count, path.c_str(), skipped.first);
  }
  if (columns.fobs_re.empty()) {
    IO::PrintError("Error in %s: the data set holds no reflection.\n", path.c_str());
    return false;
  }
  SetCellParameters(cell_.latticeParam_);
  if (!SettleGrid()) {
    IO::PrintError("Error in %s: the \"alb\" file gives no grid, and the grid spacing %g suggests none.\n",
                   path.c_str(), param_.grid_spacing_);
    return false;
  }
  nref1_ = static_cast<int>(columns.fobs_re.size());
  nref2_ = ngroups_ = nref3_ = 0;
  StoreColumns(columns);
  return true;
}
