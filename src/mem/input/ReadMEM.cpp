// Readers of the line-numbered data sets: "mem" and "mep" (one or two density
// channels) and "fos".
//
// Both formats are a fixed sequence of content lines: title, cell, a free
// line, symmetry and grid, ("fos": the error model,) F000 and lambda, the
// single reflections, the groups of overlapping reflections, the unobserved
// reflections. Counts announce the lines that follow them, and every counted
// line must hold its numbers: a data set whose counts and lines disagree, or
// whose values would give the engine an impossible cell or weight, is
// refused with the file, the line and the problem, so that nothing is read
// out of place or dropped without a word.

#include <climits>
#include <cmath>
#include <cstdio>

#include "mem/input/DataSetCheck.h"
#include "mem/input/DataSetLines.h"
#include "mem/MEMData3D.h"
#include "mem/input/ReflectionColumns.h"

namespace {

enum class Format { kMem, kMemTwoChannels, kFos };

class LineFormatReader {
 public:
  LineFormatReader(MEMData3D& data, DataSetLines& in, Format format)
      : d_(data), in_(in), format_(format), e_(data.param_.coef_E_) {}

  // Reads every item; false after a refusal.
  bool Read();
  // The reflection arrays of an accepted read.
  void Finish();

 private:
  bool ReadTitle();
  bool ReadCell();
  bool ReadMemSymmetry();
  bool ReadFosSymmetry();
  bool ReadErrorModel();
  bool ReadF000();
  bool ReadSingles();
  bool ReadGroups();
  bool ReadGroup(int g, int count, int count_line);
  bool ReadMember(int g, int j, double& member_weight);
  bool ReadUnobserved();
  bool ParseMemSingle();
  bool ParseFosSingle();

  // A count line: false after a refusal; present is false when the file
  // ended where the (optional) count would stand.
  bool ReadCount(const char* what, bool optional, int& n, bool& present);
  bool SetSpaceGroup(int number, int setting);
  bool SetGrid(const int* grid);
  bool CheckFinite(const double* v, int n);
  bool CheckIndices(const double* hkl);

  MEMData3D& d_;
  DataSetLines& in_;
  Format format_;
  double e_;        // coefficient E of the conditions, widened
  float q_ = 0.0f;  // systematic term of the "fos" error model
  ReflectionColumns columns_;
  int nref1_line_ = 0;
  int symmetry_line_ = 0;
};

bool LineFormatReader::Read() {
  d_.ngroups_ = 0;
  d_.nref2_ = 0;
  if (!ReadTitle() || !ReadCell()) return false;
  if (!in_.Next()) return in_.RefuseEnd("the line after the cell");
  if (format_ == Format::kFos) {
    if (!ReadFosSymmetry() || !ReadErrorModel()) return false;
  } else if (!ReadMemSymmetry()) {
    return false;
  }
  if (!ReadF000() || !ReadSingles() || !ReadGroups() || !ReadUnobserved()) return false;
  if (d_.nref1_ + d_.nref2_ < 1) {
    return in_.RefuseAt(nref1_line_, "the data set holds no observed reflection (NREF1 is 0 and there is no group)");
  }
  if (!d_.SettleGrid()) {
    return in_.RefuseAt(symmetry_line_, "the data set gives no grid, and the grid spacing %g of the conditions suggests none",
                        d_.param_.grid_spacing_);
  }
  return true;
}

void LineFormatReader::Finish() { d_.StoreColumns(columns_); }

bool LineFormatReader::ReadTitle() {
  if (!in_.Next()) return in_.RefuseEnd("the title line");
  std::snprintf(d_.title_, sizeof d_.title_, "%.79s", in_.Line());
  return true;
}

bool LineFormatReader::ReadCell() {
  if (!in_.Next()) return in_.RefuseEnd("the cell line (a b c alpha beta gamma)");
  float p[6];
  const int n = std::sscanf(in_.Line(), "%f%f%f%f%f%f", &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
  if (n != 6) {
    return in_.Refuse("the cell line needs six numbers a b c alpha beta gamma, it holds %d", n < 0 ? 0 : n);
  }
  if (const char* problem = CellProblem(p)) return in_.Refuse("%s", problem);
  d_.SetCellParameters(p);
  return true;
}

bool LineFormatReader::ReadMemSymmetry() {
  if (!in_.Next()) return in_.RefuseEnd("the space-group line (number setting Nx Ny Nz)");
  int v[5] = {0, 0, 0, 0, 0};
  symmetry_line_ = in_.LineNumber();
  const int n = std::sscanf(in_.Line(), "%d%d%d%d%d", &v[0], &v[1], &v[2], &v[3], &v[4]);
  if (n < 2) return in_.Refuse("the space-group line needs the space-group number and its setting");
  return SetSpaceGroup(v[0], v[1]) && SetGrid(v + 2);
}

bool LineFormatReader::ReadFosSymmetry() {
  if (!in_.Next()) return in_.RefuseEnd("the grid and space-group line (Nx Ny Nz number setting)");
  int v[5] = {0, 0, 0, 0, 0};
  char rest[2];
  symmetry_line_ = in_.LineNumber();
  const int n = std::sscanf(in_.Line(), "%d%d%d%d%d%1s", &v[0], &v[1], &v[2], &v[3], &v[4], rest);
  if (n < 5) return in_.Refuse("the grid and space-group line needs five numbers Nx Ny Nz number setting");
  return SetSpaceGroup(v[3], v[4]) && SetGrid(v);
}

bool LineFormatReader::SetSpaceGroup(int number, int setting) {
  if (number < 1 || number > 230) return in_.Refuse("space-group number %d is outside 1 to 230", number);
  // The cell refuses a setting that the loaded tables do not list.
  if (setting < 1 || d_.cell_.setSpgNumber(number, setting) == 0 || !d_.cell_.createSymmetryOP()) {
    return in_.Refuse("space group %d has no setting %d in the space-group tables", number, setting);
  }
  return true;
}

bool LineFormatReader::SetGrid(const int* grid) {
  for (int i = 0; i < 3; ++i) {
    if (grid[i] < 0) return in_.Refuse("the grid divisions must not be negative (%d)", grid[i]);
    d_.grid_[i] = grid[i];
  }
  return true;
}

bool LineFormatReader::ReadErrorModel() {
  if (!in_.Next()) return in_.RefuseEnd("the error-model line (s1 s2)");
  float s1 = 0.0f, s2 = 0.0f;
  if (std::sscanf(in_.Line(), "%f%f", &s1, &s2) < 2) return in_.Refuse("the error-model line needs two numbers s1 s2");
  if (!std::isfinite(s1) || !std::isfinite(s2)) return in_.Refuse("s1 and s2 must be finite numbers");
  if (s1 == 0.0f) return in_.Refuse("s1 is 0, and the error model q = (s2/s1)^2 divides by it");
  q_ = (s2 * s2) / (s1 * s1);
  if (!std::isfinite(q_)) return in_.Refuse("the error model q = (s2/s1)^2 is too large for a weight");
  return true;
}

bool LineFormatReader::ReadF000() {
  if (!in_.Next()) return in_.RefuseEnd("the F000 line");
  double v[3] = {0.0, 0.0, 0.0};
  double lambda = 0.0;
  if (format_ == Format::kMem) {
    const int n = std::sscanf(in_.Line(), "%lf%lf", &v[0], &lambda);
    if (n < 1) return in_.Refuse("the F000 line holds no F000");
    v[2] = lambda;
  } else {
    const int n = std::sscanf(in_.Line(), "%lf%lf%lf", &v[0], &v[1], &v[2]);
    if (n < 2) return in_.Refuse("the F000 line needs F000+ and F000- (then lambda)");
    lambda = v[2];
  }
  if (!CheckFinite(v, 3)) return false;
  if (v[0] == 0.0 && v[1] == 0.0) return in_.Refuse("F000 is 0");
  d_.f000_pos_ = v[0];
  d_.f000_neg_ = v[1];
  // Lambda 0 (or none) leaves the lambda of the conditions in force.
  if (lambda != 0.0) {
    d_.param_.lambda_ = lambda;
    d_.param_.lambda1_ = lambda;
  }
  return true;
}

bool LineFormatReader::ReadCount(const char* what, bool optional, int& n, bool& present) {
  present = in_.Next();
  n = 0;
  if (!present) return optional ? true : in_.RefuseEnd("%s", what);
  long long value = 0;
  if (std::sscanf(in_.Line(), "%lli", &value) != 1) return in_.Refuse("%s is not a number", what);
  if (value < 0) return in_.Refuse("%s is negative (%lld)", what, value);
  if (value > INT_MAX) return in_.Refuse("%s is too large (%lld)", what, value);
  n = static_cast<int>(value);
  return true;
}

bool LineFormatReader::ReadSingles() {
  int n = 0;
  bool present = false;
  if (!ReadCount("the count of single reflections (NREF1)", false, n, present)) return false;
  nref1_line_ = in_.LineNumber();
  for (int i = 0; i < n; ++i) {
    if (!in_.Next()) return in_.RefuseEnd("reflection %d of the %d announced on line %d", i + 1, n, nref1_line_);
    if (!(format_ == Format::kFos ? ParseFosSingle() : ParseMemSingle())) return false;
  }
  d_.nref1_ = n;
  return true;
}

bool LineFormatReader::ParseMemSingle() {
  double v[7];
  v[6] = 1.0;
  const int n = std::sscanf(in_.Line(), "%lf%lf%lf%lf%lf%lf%lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
  if (n < 6) {
    return in_.Refuse("a reflection line needs h k l F(R) F(I) sigma (and an optional weight), this one holds %d numbers",
                      n < 0 ? 0 : n);
  }
  if (!CheckFinite(v, n) || !CheckIndices(v)) return false;
  const double sigma = v[5];
  if (!(sigma > 0.0)) return in_.Refuse("sigma is %g, it must be positive", sigma);
  const double w = e_ / (sigma * sigma);
  if (!(std::isfinite(w) && w > 0.0)) {
    return in_.Refuse("the weight E/sigma^2 = %g is not a positive finite number (E = %g, sigma = %g)", w, e_, sigma);
  }
  d_.AddReflection(v[0], v[1], v[2]);
  columns_.fobs_re.push_back(v[3]);
  columns_.fobs_im.push_back(v[4]);
  columns_.weight.push_back(w);
  columns_.adhoc_weight.push_back(std::fabs(v[6]));
  return true;
}

bool LineFormatReader::ParseFosSingle() {
  double hkl[3];
  float a = 0.0f, b = 0.0f, t = 0.0f, io = 0.0f, weight = 1.0f;
  const int n = std::sscanf(in_.Line(), "%lf%lf%lf%f%f%f%f%f", &hkl[0], &hkl[1], &hkl[2], &a, &b, &t, &io, &weight);
  if (n < 7) {
    return in_.Refuse("a reflection line needs h k l A B T Io (and an optional weight), this one holds %d numbers",
                      n < 0 ? 0 : n);
  }
  const double v[5] = {a, b, t, io, weight};
  if (!CheckFinite(hkl, 3) || !CheckFinite(v, 5) || !CheckIndices(hkl)) return false;
  if (t == 0.0f) return in_.Refuse("T is 0, and the weight 1/(0.25 T^2 (1/(Io E) + q)) would be infinite");
  const float io_e = io * static_cast<float>(e_);
  if (io_e < 0.0f) return in_.Refuse("Io E is negative (Io = %g, E = %g), so the weight would have no meaning", io, e_);
  // Io E = 0 makes the relative variance infinite: the weight is 0, without
  // dividing by zero.
  const double w = io_e == 0.0f ? 0.0 : 1.0 / (0.25 * t * t * (1.0 / io_e + q_));
  if (!std::isfinite(w)) return in_.Refuse("the weight is not a finite number (T = %g, Io = %g)", t, io);
  d_.AddReflection(hkl[0], hkl[1], hkl[2]);
  columns_.fobs_re.push_back(a);
  columns_.fobs_im.push_back(b);
  columns_.weight.push_back(w);
  columns_.adhoc_weight.push_back(weight);
  if (!(io > 1e-16)) {
    IO::Printf("Caution! Io is too small (< 1.0e-16). Io(%2d %2d %2d)=%E\n", static_cast<int>(std::floor(hkl[0] + 0.5)),
               static_cast<int>(std::floor(hkl[1] + 0.5)), static_cast<int>(std::floor(hkl[2] + 0.5)),
               static_cast<double>(io));
  }
  return true;
}

bool LineFormatReader::ReadGroups() {
  int n = 0;
  bool present = false;
  // A data set may end after its single reflections.
  if (!ReadCount("the count of groups", true, n, present)) return false;
  const int count_line = in_.LineNumber();
  for (int g = 0; g < n; ++g) {
    if (!ReadGroup(g, n, count_line)) return false;
  }
  d_.ngroups_ = n;
  return true;
}

bool LineFormatReader::ReadGroup(int g, int count, int count_line) {
  if (!in_.Next()) return in_.RefuseEnd("the size line of group %d of the %d announced on line %d", g + 1, count, count_line);
  int m = 0;
  if (std::sscanf(in_.Line(), "%d", &m) != 1) return in_.Refuse("the size line of group %d holds no number", g + 1);
  if (m < 1) return in_.Refuse("group %d has %d members, a group needs at least one", g + 1, m);
  if (m > INT_MAX - d_.nref2_) return in_.Refuse("group %d is too large (%d members)", g + 1, m);
  double member_weight = 0.0;
  for (int j = 0; j < m; ++j) {
    if (!in_.Next()) return in_.RefuseEnd("member %d of the %d of group %d", j + 1, m, g + 1);
    if (!ReadMember(g, j, member_weight)) return false;
  }
  d_.group_size_.push_back(m);
  d_.nref2_ += m;
  return true;
}

// The first member line of a group carries G and sigma(G), which weigh every
// member; the other member lines hold only the indices.
bool LineFormatReader::ReadMember(int g, int j, double& member_weight) {
  double hkl[3];
  double gv[2] = {0.0, 0.0};
  int n;
  if (format_ == Format::kFos) {
    float gf = 0.0f, sf = 0.0f;
    n = std::sscanf(in_.Line(), "%lf%lf%lf%f%f", &hkl[0], &hkl[1], &hkl[2], &gf, &sf);
    gv[0] = gf;
    gv[1] = sf;
  } else {
    n = std::sscanf(in_.Line(), "%lf%lf%lf%lf%lf", &hkl[0], &hkl[1], &hkl[2], &gv[0], &gv[1]);
  }
  if (n < 3) return in_.Refuse("a member line needs h k l, this one holds %d numbers", n < 0 ? 0 : n);
  if (j == 0 && n < 5) return in_.Refuse("the first member line of group %d must give h k l G sigma(G)", g + 1);
  if (j > 0 && n > 3) return in_.Refuse("only the first member line of group %d may give G and sigma(G)", g + 1);
  if (!CheckFinite(hkl, 3) || !CheckIndices(hkl)) return false;
  if (j == 0) {
    if (!CheckFinite(gv, 2)) return false;
    const double sg = gv[1];
    if (!(sg > 0.0)) return in_.Refuse("sigma(G) is %g, it must be positive", sg);
    if (format_ == Format::kFos) {
      const float s = static_cast<float>(sg);
      member_weight = 1.0f / (s * s);
    } else {
      member_weight = e_ / (sg * sg);
    }
    if (!(std::isfinite(member_weight) && member_weight > 0.0)) {
      return in_.Refuse("the weight of G is not a positive finite number (sigma(G) = %g)", sg);
    }
    columns_.gobs.push_back(gv[0]);
    columns_.gweight.push_back(member_weight);
  }
  d_.AddReflection(hkl[0], hkl[1], hkl[2]);
  columns_.weight.push_back(member_weight);
  columns_.adhoc_weight.push_back(1.0);
  return true;
}

bool LineFormatReader::ReadUnobserved() {
  int n = 0;
  bool present = false;
  if (!ReadCount("the count of unobserved reflections (NREF3)", true, n, present)) return false;
  const int count_line = in_.LineNumber();
  for (int i = 0; i < n; ++i) {
    if (!in_.Next()) {
      return in_.RefuseEnd("unobserved reflection %d of the %d announced on line %d", i + 1, n, count_line);
    }
    double hkl[3];
    const int got = std::sscanf(in_.Line(), "%lf%lf%lf", &hkl[0], &hkl[1], &hkl[2]);
    if (got < 3) return in_.Refuse("an unobserved-reflection line needs h k l, this one holds %d numbers", got < 0 ? 0 : got);
    if (!CheckFinite(hkl, 3) || !CheckIndices(hkl)) return false;
    d_.AddReflection(hkl[0], hkl[1], hkl[2]);
    d_.unobs_re_.push_back(0.0);
    d_.unobs_im_.push_back(0.0);
    d_.unobs_sigma_.push_back(0.0);
  }
  d_.nref3_ = n;
  return true;
}

bool LineFormatReader::CheckFinite(const double* v, int n) {
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(v[i])) return in_.Refuse("number %d of the line is not a finite number", i + 1);
  }
  return true;
}

bool LineFormatReader::CheckIndices(const double* hkl) {
  for (int i = 0; i < 3; ++i) {
    if (!IndexInRange(hkl[i])) return in_.Refuse("the Miller index %g is out of range", hkl[i]);
  }
  return true;
}

bool ReadLineFormat(MEMData3D& data, const std::string& path, Format format) {
  FILE* f = OpenDataSet(path);
  if (f == nullptr) return false;
  DataSetLines lines(f, path);
  LineFormatReader reader(data, lines, format);
  const bool ok = reader.Read();
  std::fclose(f);
  if (!ok) return false;
  reader.Finish();
  return true;
}

}  // namespace

bool MEMData3D::ReadMEM(const std::string& path) {
  return ReadLineFormat(*this, path, param_.type_ == 4 ? Format::kMemTwoChannels : Format::kMem);
}

bool MEMData3D::ReadFOS(const std::string& path) { return ReadLineFormat(*this, path, Format::kFos); }
