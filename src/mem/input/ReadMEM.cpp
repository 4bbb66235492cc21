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

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>

#include <vector>

#include "mem/input/DataSetCheck.h"
#include "mem/input/DataSetLines.h"
#include "mem/input/NumberWords.h"
#include "mem/MEMData3D.h"
#include "mem/engine/VoxelGrid.h"
#include "mem/input/ReflectionColumns.h"

namespace {

enum class Format { kMem, kMemTwoChannels, kFos };

class LineFormatReader {
 public:
  LineFormatReader(MEMData3D& data, DataSetLines& in, Format format, const std::string& path)
      : d_(data), in_(in), format_(format), e_(data.param_.coef_E_), path_(path) {}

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
  // Scans the current line: between least and most numbers, else refused
  // with what the line should hold.
  bool Scan(double* v, int least, int most, const char* what, int& n);
  // The same for whole numbers (24.0 counts as 24) into v; with rest_ignored
  // only the first most words of the line are looked at.
  bool ScanIntegers(int* v, int least, int most, bool rest_ignored, const char* what, int& n);
  bool Add(const double* hkl);
  bool CheckWeights();
  bool ResidualsStayFinite(double w, double f) const;
  SourcePlace Here() const { return SourcePlace{path_, in_.LineNumber()}; }

  MEMData3D& d_;
  DataSetLines& in_;
  Format format_;
  double e_;        // coefficient E of the conditions, widened
  float q_ = 0.0f;  // systematic term of the "fos" error model
  const std::string& path_;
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
  if (in_.RefuseMore("the unobserved reflections")) return false;
  if (d_.nref1_ + d_.nref2_ < 1) {
    return in_.RefuseAt(nref1_line_, "the data set holds no observed reflection (NREF1 is 0 and there is no group)");
  }
  if (!CheckWeights()) return false;
  if (!d_.SettleGrid()) {
    return in_.RefuseAt(symmetry_line_, "the data set gives no grid, and the grid spacing %g of the conditions suggests none",
                        d_.param_.grid_spacing_);
  }
  if (GridPointCount(d_.grid_) < 0) {
    return in_.RefuseAt(symmetry_line_, "the grid %d x %d x %d has more points than the program can address (%d)",
                        d_.grid_[0], d_.grid_[1], d_.grid_[2], INT_MAX);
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
  double v[6];
  int n = 0;
  if (!Scan(v, 6, 6, "the cell line needs six numbers a b c alpha beta gamma", n)) return false;
  float p[6];
  for (int i = 0; i < 6; ++i) p[i] = static_cast<float>(v[i]);
  if (const char* problem = CellProblem(p)) return in_.Refuse("%s", problem);
  d_.SetCellParameters(p);
  d_.source_.cell = Here();
  return true;
}

bool LineFormatReader::ReadMemSymmetry() {
  if (!in_.Next()) return in_.RefuseEnd("the space-group line (number setting Nx Ny Nz)");
  symmetry_line_ = in_.LineNumber();
  d_.source_.group = Here();
  int n = 0;
  const char* what = "the space-group line needs the space-group number and its setting, then either all three grid "
                     "divisions Nx Ny Nz or none";
  int v[5] = {0, 0, 0, 0, 0};
  if (!ScanIntegers(v, 2, 5, false, what, n)) return false;
  if (n != 2 && n != 5) return in_.Refuse("%s; it holds %d numbers", what, n);
  return SetSpaceGroup(v[0], v[1]) && SetGrid(v + 2);
}

bool LineFormatReader::ReadFosSymmetry() {
  if (!in_.Next()) return in_.RefuseEnd("the grid and space-group line (Nx Ny Nz number setting)");
  symmetry_line_ = in_.LineNumber();
  d_.source_.group = Here();
  int n = 0;
  const char* what = "the grid and space-group line needs five integers Nx Ny Nz number setting";
  int v[5];
  // Anything after the five numbers is not read (a space-group symbol, say).
  if (!ScanIntegers(v, 5, 5, true, what, n)) return false;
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
    if (grid[i] > kMaxGridDivision) {
      return in_.Refuse("the grid division %d is larger than %d, the largest the program takes", grid[i],
                        kMaxGridDivision);
    }
    d_.grid_[i] = grid[i];
  }
  return true;
}

bool LineFormatReader::ReadErrorModel() {
  if (!in_.Next()) return in_.RefuseEnd("the error-model line (s1 s2)");
  double v[2];
  int n = 0;
  if (!Scan(v, 2, 2, "the error-model line needs two numbers s1 s2", n)) return false;
  // The model is computed in single precision: a number that it cannot hold
  // is named as written, not as the 0 or infinity it would become.
  const std::vector<std::string> words = SplitWords(in_.Line());
  float s[2];
  for (int i = 0; i < 2; ++i) {
    const WordRead r = ReadFloatWord(words[i], s[i]);
    if (r != WordRead::kOk) {
      return in_.Refuse("s%d %s", i + 1, DescribeBadWord(words[i], r, NumberKind::kFloat).c_str());
    }
  }
  const float s1 = s[0], s2 = s[1];
  if (!std::isfinite(s1) || !std::isfinite(s2)) return in_.Refuse("s1 and s2 must be finite numbers");
  if (s1 == 0.0f) return in_.Refuse("s1 is 0, and the error model q = (s2/s1)^2 divides by it");
  q_ = s2 == 0.0f ? 0.0f : (s2 * s2) / (s1 * s1);
  if (!std::isfinite(q_) || (s2 != 0.0f && q_ == 0.0f)) {
    return in_.Refuse("the error model q = (s2/s1)^2 of s1 = %s and s2 = %s is beyond single precision",
                      words[0].c_str(), words[1].c_str());
  }
  return true;
}

bool LineFormatReader::ReadF000() {
  if (!in_.Next()) return in_.RefuseEnd("the F000 line");
  double v[3] = {0.0, 0.0, 0.0};
  double lambda = 0.0;
  d_.source_.f000 = Here();
  int n = 0;
  if (format_ == Format::kMem) {
    double x[2] = {0.0, 0.0};
    if (!Scan(x, 1, 2, "the F000 line needs F000 (then lambda)", n)) return false;
    v[0] = x[0];
    v[2] = lambda = x[1];
  } else {
    if (!Scan(v, 2, 3, "the F000 line needs F000+ and F000- (then lambda)", n)) return false;
    lambda = v[2];
  }
  // Sign and size of F000 are judged with every other data set's after the
  // read; its magnitude bounds the residuals checked on the way.
  if (!CheckFinite(v, 3)) return false;
  if (v[0] > kMaxObserved || -v[1] > kMaxObserved) return in_.Refuse("F000 (%g, %g) is absurdly large", v[0], v[1]);
  if (lambda < 0.0) return in_.Refuse("lambda is %g; it must be 0 (none) or positive", lambda);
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
  if (!ParseCount(in_.Line(), value)) return in_.Refuse("%s must be one decimal integer alone on its line", what);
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
  int n = 0;
  if (!Scan(v, 6, 7, "a reflection line needs h k l F(R) F(I) sigma (and an optional weight)", n)) return false;
  if (!CheckFinite(v, n) || !CheckIndices(v)) return false;
  const double sigma = v[5];
  if (!(sigma > 0.0)) return in_.Refuse("sigma is %g, it must be positive", sigma);
  if (std::fabs(v[3]) > kMaxObserved || std::fabs(v[4]) > kMaxObserved) {
    return in_.Refuse("the structure factor (%g, %g) is absurdly large", v[3], v[4]);
  }
  const double w = e_ / (sigma * sigma);
  if (!(std::isfinite(w) && w > 0.0)) {
    return in_.Refuse("the weight E/sigma^2 = %g is not a positive finite number (E = %g, sigma = %g)", w, e_, sigma);
  }
  if (!ResidualsStayFinite(w, std::hypot(v[3], v[4]))) {
    return in_.Refuse("sigma %g is too small for the structure factor (%g, %g): its residuals in units of sigma "
                      "would overflow the constraints",
                      sigma, v[3], v[4]);
  }
  if (!Add(v)) return false;
  columns_.fobs_re.push_back(v[3]);
  columns_.fobs_im.push_back(v[4]);
  columns_.weight.push_back(w);
  columns_.adhoc_weight.push_back(std::fabs(v[6]));
  return true;
}

bool LineFormatReader::ParseFosSingle() {
  double x[8];
  x[7] = 1.0;
  int n = 0;
  if (!Scan(x, 7, 8, "a reflection line needs h k l A B T Io (and an optional weight)", n)) return false;
  const double hkl[3] = {x[0], x[1], x[2]};
  const float a = static_cast<float>(x[3]), b = static_cast<float>(x[4]), t = static_cast<float>(x[5]),
              io = static_cast<float>(x[6]), weight = static_cast<float>(x[7]);
  const double v[5] = {a, b, t, io, weight};
  if (!CheckFinite(hkl, 3) || !CheckFinite(v, 5) || !CheckIndices(hkl)) return false;
  if (std::fabs(v[0]) > kMaxObserved || std::fabs(v[1]) > kMaxObserved || std::fabs(v[2]) > kMaxObserved) {
    return in_.Refuse("A, B or T (%g, %g, %g) is absurdly large", v[0], v[1], v[2]);
  }
  if (t == 0.0f) return in_.Refuse("T is 0, and the weight 1/(0.25 T^2 (1/(Io E) + q)) would be infinite");
  // A negative factor would subtract the reflection's misfit from the
  // constraint, which the fit then drives up without bound.
  if (weight < 0.0f) {
    return in_.Refuse("the weight factor %s is negative; it must be 0 or more", SplitWords(in_.Line())[7].c_str());
  }
  const float io_e = io * static_cast<float>(e_);
  if (io_e < 0.0f) return in_.Refuse("Io E is negative (Io = %g, E = %g), so the weight would have no meaning", io, e_);
  // Io E = 0 makes the relative variance infinite: the weight is 0, without
  // dividing by zero.
  const double w = io_e == 0.0f ? 0.0 : 1.0 / (0.25 * t * t * (1.0 / io_e + q_));
  if (!std::isfinite(w)) return in_.Refuse("the weight is not a finite number (T = %g, Io = %g)", t, io);
  if (!ResidualsStayFinite(w, std::hypot(v[0], v[1]))) {
    return in_.Refuse("the weight %g (T = %g, Io = %g) is too large for the structure factor (%g, %g): its residuals "
                      "in units of sigma would overflow the constraints",
                      w, t, io, v[0], v[1]);
  }
  if (!Add(hkl)) return false;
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
  long long size = 0;
  if (!ParseCount(in_.Line(), size)) {
    return in_.Refuse("the size line of group %d must hold one decimal integer alone", g + 1);
  }
  if (size > INT_MAX) return in_.Refuse("group %d is too large (%lld members)", g + 1, size);
  const int m = static_cast<int>(size);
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
  double x[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
  int n = 0;
  if (!Scan(x, 3, 5, "a member line needs h k l (the first of its group h k l G sigma(G))", n)) return false;
  const double hkl[3] = {x[0], x[1], x[2]};
  double gv[2] = {x[3], x[4]};
  if (format_ == Format::kFos) {
    gv[0] = static_cast<float>(gv[0]);
    gv[1] = static_cast<float>(gv[1]);
  }
  if (n == 4) return in_.Refuse("a member line holds h k l, or h k l G sigma(G); this one holds 4 numbers");
  if (j == 0 && n < 5) return in_.Refuse("the first member line of group %d must give h k l G sigma(G)", g + 1);
  if (j > 0 && n > 3) return in_.Refuse("only the first member line of group %d may give G and sigma(G)", g + 1);
  if (!CheckFinite(hkl, 3) || !CheckIndices(hkl)) return false;
  if (j == 0) {
    if (!CheckFinite(gv, 2)) return false;
    if (std::fabs(gv[0]) > kMaxObserved) return in_.Refuse("G = %g is absurdly large", gv[0]);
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
    if (!ResidualsStayFinite(member_weight, std::fabs(gv[0]))) {
      return in_.Refuse("sigma(G) %g is too small for G = %g: its residuals in units of sigma would overflow the "
                        "constraints",
                        sg, gv[0]);
    }
    columns_.gobs.push_back(gv[0]);
    columns_.gweight.push_back(member_weight);
  }
  if (!Add(hkl)) return false;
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
    int got = 0;
    if (!Scan(hkl, 3, 3, "an unobserved-reflection line needs h k l", got)) return false;
    if (!CheckFinite(hkl, 3) || !CheckIndices(hkl)) return false;
    if (!Add(hkl)) return false;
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
    if (!IsWholeNumber(hkl[i])) return in_.Refuse("the Miller index %g is not an integer", hkl[i]);
  }
  return true;
}

// The constraints raise residuals in units of sigma to the 16th power: a
// residual (at most |F| + F000) times sqrt(w) must stay far below 1e19.
bool LineFormatReader::ResidualsStayFinite(double w, double f) const {
  const double largest = (f + d_.f000_pos_ - d_.f000_neg_) * std::sqrt(w);
  return std::isfinite(largest) && largest <= 1e15;
}

bool LineFormatReader::Scan(double* v, int least, int most, const char* what, int& n) {
  std::string word;
  n = ScanNumbers(in_.Line(), v, most, &word);
  if (n < 0) return in_.Refuse("%s; \"%s\" is not a decimal number", what, word.c_str());
  if (n > most) return in_.Refuse("%s; this line holds more than %d numbers", what, most);
  if (n < least) return in_.Refuse("%s; this line holds %d numbers", what, n);
  return true;
}

bool LineFormatReader::ScanIntegers(int* v, int least, int most, bool rest_ignored, const char* what, int& n) {
  std::vector<std::string> words = SplitWords(in_.Line());
  if (rest_ignored && words.size() > static_cast<std::size_t>(most)) words.resize(static_cast<std::size_t>(most));
  std::string text;
  for (const std::string& w : words) text += w + " ";
  double x[5];
  std::string word;
  n = ScanNumbers(text.c_str(), x, most, &word);
  if (n < 0) return in_.Refuse("%s; \"%s\" is not a decimal number", what, word.c_str());
  if (n > most) return in_.Refuse("%s; this line holds more than %d numbers", what, most);
  if (n < least) return in_.Refuse("%s; this line holds %d numbers", what, n);
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(x[i]) || x[i] > INT_MAX || x[i] < INT_MIN) {
      return in_.Refuse("%s; %s is outside the whole numbers from -2147483648 to 2147483647", what, words[i].c_str());
    }
    if (!IsWholeNumber(x[i])) return in_.Refuse("%s; %s is not an integer", what, words[i].c_str());
    v[i] = static_cast<int>(std::floor(x[i] + 0.5));
  }
  return true;
}

bool LineFormatReader::Add(const double* hkl) {
  int h[3];
  for (int i = 0; i < 3; ++i) h[i] = static_cast<int>(std::floor(hkl[i] + 0.5));
  d_.source_.reflection_lines.push_back(in_.LineNumber());
  d_.AddReflection(h[0], h[1], h[2]);
  return true;
}

// At least one observation must carry information (a positive weight and
// weight factor): a data set of zero weights would satisfy every constraint
// at once and report a meaningless success.
bool LineFormatReader::CheckWeights() {
  const std::size_t nobs = columns_.weight.size();
  for (std::size_t i = 0; i < nobs; ++i) {
    if (columns_.weight[i] > 0.0 && columns_.adhoc_weight[i] != 0.0) return true;
  }
  return in_.RefuseAt(nref1_line_, "no observed reflection has a positive weight (every weight, Io or weight column "
                                   "is 0), so the data hold no information");
}

bool ReadLineFormat(MEMData3D& data, const std::string& path, Format format) {
  FILE* f = OpenDataSet(path);
  if (f == nullptr) return false;
  DataSetLines lines(f, path);
  data.source_ = DataSetSource();
  data.source_.weight_has_e = format != Format::kFos;
  LineFormatReader reader(data, lines, format, path);
  const bool ok = reader.Read();
  std::fclose(f);
  if (!ok) return false;
  reader.Finish();
  return true;
}

}  // namespace

bool MEMData3D::ReadMEM(const std::string& path) {
  return ReadLineFormat(*this, path, param_.type_ == DataSetType::kMemNegative ? Format::kMemTwoChannels : Format::kMem);
}

bool MEMData3D::ReadFOS(const std::string& path) { return ReadLineFormat(*this, path, Format::kFos); }
