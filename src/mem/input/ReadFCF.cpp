// Reader of reflection files in the crystallographic information file (CIF)
// syntax ("fcf"), as refinement programs write them: the cell, F000, a loop of
// symmetry operators and a loop of reflections with observed and calculated
// structure factors.
//
// A phased analysis takes the observed amplitude with the calculated phase;
// reflections observed below three standard uncertainties become unobserved
// reflections. A data set named by an "alb" file (the Patterson flag set) is
// analysed as squared amplitudes with zero phases instead, and needs no
// calculated columns.
//
// Each loop is read by its own header, with its values taken packet by packet
// (one value per column), so the columns may stand in any order and a value
// may be quoted. Anything the analysis cannot use without guessing (a missing
// cell, F000, symmetry or phase column, a value that is not a number, an
// observed reflection without uncertainty) is refused with the file, the line
// and the problem.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/TextUtil.h"
#include "mem/MEMData3D.h"
#include "mem/input/CifText.h"
#include "mem/input/DataSetCheck.h"
#include "mem/input/DataSetLines.h"
#include "mem/input/OperatorText.h"
#include "mem/input/ReadTextDataSet.h"
#include "mem/input/ReflectionColumns.h"
#include "mem/input/TextLines.h"

namespace {

const double kPi = 3.141592653589793;
const double kSqrt2 = 1.4142135623730951;

// What a file without phases needs, and how it can still be analysed.
const char* const kPhaseAdvice =
    "a phased analysis needs the columns _refln_A_calc and _refln_B_calc, or _refln_F_calc with _refln_phase_calc; "
    "named by an \"alb\" file, the data set runs as a Patterson analysis of the squared amplitudes";

// The reflection columns the reader uses.
enum Column { kH, kK, kL, kFMeas, kFSigma, kACalc, kBCalc, kF2Meas, kF2Sigma, kFCalc, kPhaseCalc, kColumns };
const char* const kColumnNames[kColumns] = {
    "_refln_index_h",       "_refln_index_k",         "_refln_index_l", "_refln_f_meas",
    "_refln_f_sigma",       "_refln_a_calc",          "_refln_b_calc",  "_refln_f_squared_meas",
    "_refln_f_squared_sigma", "_refln_f_calc",        "_refln_phase_calc"};

// Cell items in the order of UnitCell::latticeParam_.
const char* const kCellItems[6] = {"_cell_length_a", "_cell_length_b", "_cell_length_c",
                                   "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};

struct LoopHeader {
  std::vector<std::string> names;
  int line = 0;
};

// Where each used column stands in a reflection loop (-1: absent).
struct ReflectionLoop {
  int at[kColumns];
  int count = 0;  // number of columns of the loop
  int line = 0;   // line of "loop_"
  bool Has(Column c) const { return at[c] >= 0; }
};

// A number as CIF writes it, optionally followed by its uncertainty in
// parentheses ("7.7727(9)"), which is not needed here.
bool CifNumber(const CifValue& v, double& x) {
  if (v.quoted || v.text.empty()) return false;
  const char* s = v.text.c_str();
  char* end = nullptr;
  x = std::strtod(s, &end);
  if (end == s || !std::isfinite(x)) return false;
  if (*end == '\0') return true;
  if (*end != '(') return false;
  const char* close = std::strchr(end, ')');
  return close != nullptr && close[1] == '\0' && close > end + 1 && std::strspn(end + 1, "0123456789") == static_cast<std::size_t>(close - end - 1);
}

bool CifInteger(const CifValue& v, int& n) {
  if (v.quoted || v.text.empty()) return false;
  const char* s = v.text.c_str();
  char* end = nullptr;
  const long x = std::strtol(s, &end, 10);
  if (end == s || *end != '\0' || !IndexInRange(static_cast<double>(x))) return false;
  n = static_cast<int>(x);
  return true;
}

class FcfReader {
 public:
  FcfReader(MEMData3D& data, TextLines& in)
      : d_(data), in_(in), patterson_(data.param_.hkl0_flag_ != 0), e_(data.param_.coef_E_) {}

  bool Read();
  // The reflection list and arrays of an accepted read.
  void Finish();

 private:
  bool ReadItem(const std::vector<CifValue>& v);
  bool ItemValues(const std::vector<CifValue>& v, std::vector<CifValue>& values);
  bool ReadLoop(const std::vector<CifValue>& rest);
  bool ReadHeader(const std::vector<CifValue>& rest, LoopHeader& header);
  bool NextRow(std::vector<CifValue>& values, const char* delims);
  bool SkipRows();
  bool SkipTextField();
  bool ReadSymmetryLoop(const LoopHeader& header);
  bool OperatorText(const std::vector<CifValue>& row, std::size_t count, std::size_t at, std::string& text);
  bool ReadReflectionLoop(const LoopHeader& header);
  bool CheckColumns(const ReflectionLoop& loop);
  bool MakeReflection(const std::vector<CifValue>& packet, const ReflectionLoop& loop, int line);
  bool Value(const std::vector<CifValue>& packet, const ReflectionLoop& loop, Column c, int line, double& x);
  bool Settle();

  MEMData3D& d_;
  TextLines& in_;
  const bool patterson_;
  const double e_;  // coefficient E of the conditions, widened
  ReflectionColumns columns_;
  std::vector<int> unobserved_;  // h k l of each unobserved reflection
  float cell_[6] = {0, 0, 0, 0, 0, 0};
  float cell_su_[6] = {0, 0, 0, 0, 0, 0};
  bool cell_given_[6] = {false, false, false, false, false, false};
  int cell_line_ = 0;
  bool symmetry_given_ = false;
  bool reflections_given_ = false;
  bool f000_given_ = false;
  int block_line_ = 0;                // line of the data block's "data_"
  int symmetry_line_ = 0;             // line of the symmetry loop's "loop_"
  int reflections_line_ = 0;          // line of the reflection loop's "loop_"
  std::map<std::string, int> items_;  // line of each used item, by its lower-case name
  std::vector<int> observed_lines_;
  std::vector<int> unobserved_lines_;
  int no_phase_ = 0;  // reflections left out for a calculated amplitude of 0
};

bool FcfReader::Read() {
  d_.ngroups_ = 0;
  d_.nref2_ = 0;
  // Named by an "alb" file, the cell, the group and F000 may come from it.
  d_.source_.reflection_lines.clear();
  d_.source_.friedel_rows = true;
  d_.source_.weight_has_e = true;
  while (in_.Next()) {
    const std::string& line = in_.Line();
    if (line[0] == ';') {
      if (!SkipTextField()) return false;
      continue;
    }
    std::vector<CifValue> v = SplitCifValues(line, "");
    if (v.empty()) continue;
    if (!v[0].quoted && v[0].text.size() >= 5 && CifNameIs(v[0].text.substr(0, 5), "data_")) {
      // A second block would add its items and rows to the first one's.
      if (block_line_ > 0) {
        return in_.Refuse("a second data block (%s) begins here, the first began on line %d; the file must hold one "
                          "data block",
                          v[0].text.c_str(), block_line_);
      }
      block_line_ = in_.LineNumber();
      continue;
    }
    if (!v[0].quoted && CifNameIs(v[0].text, "loop_")) {
      if (!ReadLoop(std::vector<CifValue>(v.begin() + 1, v.end()))) return false;
    } else if (IsCifTag(v[0]) && !ReadItem(v)) {
      return false;
    }
  }
  if (in_.Failed()) return false;
  return Settle();
}

// A text field runs from a line beginning with ';' to the next such line; its
// lines are text, never items or loops.
bool FcfReader::SkipTextField() {
  const int start = in_.LineNumber();
  while (in_.Next()) {
    if (in_.Line()[0] == ';') return true;
  }
  if (in_.Failed()) return false;
  return in_.RefuseAt(start, "the text field that begins here is not closed by a line beginning with ';'");
}

bool FcfReader::ReadItem(const std::vector<CifValue>& v) {
  int cell = -1;
  for (int i = 0; i < 6; ++i) {
    if (CifNameIs(v[0].text, kCellItems[i])) cell = i;
  }
  const bool f000 = CifNameIs(v[0].text, "_exptl_crystal_f_000");
  if (cell < 0 && !f000) return true;
  const std::string name = v[0].text;
  const std::string key = f000 ? "_exptl_crystal_f_000" : kCellItems[cell];
  const auto first = items_.find(key);
  if (first != items_.end()) {
    return in_.Refuse("%s is given a second time (first on line %d); give each item once", name.c_str(),
                      first->second);
  }
  items_[key] = in_.LineNumber();
  std::vector<CifValue> values;
  if (!ItemValues(v, values)) return false;
  if (f000) {
    // CIF's "?" (unknown) gives no F000.
    if (IsCifUnknown(values[0])) return true;
    double pos = 0.0, neg = 0.0;
    if (!CifNumber(values[0], pos)) return in_.Refuse("%s is not a number (%s)", name.c_str(), values[0].text.c_str());
    // An optional second number is the F000 of the negative channel.
    if (values.size() > 1 && !CifNumber(values[1], neg)) {
      return in_.Refuse("the second value of %s, F000 of the negative channel, is not a number (%s)", name.c_str(),
                        values[1].text.c_str());
    }
    if (pos < 0.0) return in_.Refuse("F000+ is %g; the positive channel needs an F000 of 0 or more", pos);
    if (neg > 0.0) return in_.Refuse("F000- is %g; the negative channel needs an F000 of 0 or less", neg);
    d_.f000_pos_ = pos;
    d_.f000_neg_ = neg;
    f000_given_ = true;
    d_.source_.f000 = SourcePlace{in_.Path(), in_.LineNumber()};
    if (patterson_) {
      // The Patterson function's F000 is the square of the crystal's: the
      // sum over the cell of rho(x) rho(x + u) is (sum of rho)^2.
      d_.f000_pos_ = (pos + neg) * (pos + neg);
      d_.f000_neg_ = 0.0;
    }
    return true;
  }
  double check = 0.0;
  if (!CifNumber(values[0], check)) return in_.Refuse("%s is not a number (%s)", name.c_str(), values[0].text.c_str());
  getValueAndEsd(values[0].text.c_str(), cell_[cell], cell_su_[cell]);
  cell_given_[cell] = true;
  cell_line_ = in_.LineNumber();
  return true;
}

// The values of an item: the rest of its line, or the first value of the next
// line when the line holds only the name.
bool FcfReader::ItemValues(const std::vector<CifValue>& v, std::vector<CifValue>& values) {
  if (v.size() > 1) {
    values.assign(v.begin() + 1, v.end());
    return true;
  }
  const std::string name = v[0].text;
  const int line = in_.LineNumber();
  if (in_.Next()) {
    if (in_.Line()[0] != ';') {
      std::vector<CifValue> next = SplitCifValues(in_.Line(), "");
      if (!next.empty() && !IsCifTag(next[0]) && !IsCifReservedWord(next[0])) {
        values.assign(1, next[0]);
        return true;
      }
    }
    in_.Unread();
  }
  if (in_.Failed()) return false;
  return in_.RefuseAt(line, "the item %s has no value", name.c_str());
}

bool FcfReader::ReadHeader(const std::vector<CifValue>& rest, LoopHeader& header) {
  header.line = in_.LineNumber();
  for (const CifValue& v : rest) {
    if (!IsCifTag(v)) return in_.Refuse("the values of a loop must follow its data names on their own lines");
    header.names.push_back(v.text);
  }
  while (in_.Next()) {
    std::vector<CifValue> v = SplitCifValues(in_.Line(), "");
    if (v.empty()) continue;
    if (in_.Line()[0] == ';' || !IsCifTag(v[0])) {
      in_.Unread();
      break;
    }
    for (const CifValue& name : v) {
      if (!IsCifTag(name)) return in_.Refuse("the values of a loop must follow its data names on their own lines");
      header.names.push_back(name.text);
    }
  }
  if (in_.Failed()) return false;
  if (header.names.empty()) return in_.RefuseAt(header.line, "loop_ without data names");
  return true;
}

// The next row of the loop in hand: false (the line handed back) at a line
// that ends the rows: a data name, a reserved word or a text field.
bool FcfReader::NextRow(std::vector<CifValue>& values, const char* delims) {
  do {
    if (!in_.Next()) return false;
    values = SplitCifValues(in_.Line(), delims);
  } while (values.empty());
  if (in_.Line()[0] == ';' || IsCifTag(values[0]) || IsCifReservedWord(values[0])) {
    in_.Unread();
    return false;
  }
  return true;
}

// Rows of a loop the analysis does not use; text fields among them are values.
bool FcfReader::SkipRows() {
  while (in_.Next()) {
    if (in_.Line()[0] == ';') {
      if (!SkipTextField()) return false;
      continue;
    }
    std::vector<CifValue> v = SplitCifValues(in_.Line(), "");
    if (!v.empty() && (IsCifTag(v[0]) || IsCifReservedWord(v[0]))) {
      in_.Unread();
      break;
    }
  }
  return !in_.Failed();
}

bool FcfReader::ReadLoop(const std::vector<CifValue>& rest) {
  LoopHeader header;
  if (!ReadHeader(rest, header)) return false;
  bool symmetry = false, reflections = false;
  for (const std::string& name : header.names) {
    symmetry = symmetry || CifNameContains(name, "_symmetry_equiv_pos") || CifNameContains(name, "_space_group_symop");
    reflections = reflections || CifNameIs(name, kColumnNames[kH]);
  }
  if (symmetry) return ReadSymmetryLoop(header);
  if (reflections) return ReadReflectionLoop(header);
  return SkipRows();
}

bool FcfReader::ReadSymmetryLoop(const LoopHeader& header) {
  std::size_t at = header.names.size();
  for (std::size_t i = 0; i < header.names.size(); ++i) {
    if (CifNameIs(header.names[i], "_symmetry_equiv_pos_as_xyz") ||
        CifNameIs(header.names[i], "_space_group_symop_operation_xyz")) {
      at = i;
    }
  }
  // A loop of operator identifiers alone says nothing about the symmetry.
  if (at == header.names.size()) return SkipRows();
  static const char* const kNames[] = {"x", "y", "z", "q"};
  ObjVector<MatrixD> ops;
  std::vector<CifValue> row;
  while (NextRow(row, "")) {
    std::string text;
    if (!OperatorText(row, header.names.size(), at, text)) return false;
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    Matrix4D* m = new Matrix4D;
    ops.add(m);
    if (!ReadSymmetryOperator(buf.data(), kNames, *m)) {
      return in_.Refuse("'%s' is not a symmetry operator in x,y,z notation", text.c_str());
    }
  }
  if (in_.Failed()) return false;
  if (ops.empty()) return in_.RefuseAt(header.line, "the symmetry loop holds no operator");
  if (symmetry_given_) {
    return in_.RefuseAt(header.line, "a second loop of symmetry operators (the first began on line %d); give the "
                                     "operators once",
                        symmetry_line_);
  }
  symmetry_line_ = header.line;
  d_.source_.group = SourcePlace{in_.Path(), header.line};
  d_.cell_.setSpgFromSymmetryOP(ops);
  symmetry_given_ = true;
  return true;
}

// The operator of a row. Written without quotes, an operator with blanks
// ("x, y+1/2, z") spreads over several values: when it is the last column it
// takes the rest of the line. Blanks inside an operator carry no meaning.
bool FcfReader::OperatorText(const std::vector<CifValue>& row, std::size_t count, std::size_t at, std::string& text) {
  if (row.size() < count) {
    return in_.Refuse("the row holds %zu values, the symmetry loop has %zu columns", row.size(), count);
  }
  if (row.size() > count && at + 1 != count) {
    return in_.Refuse("the row holds %zu values, the symmetry loop has %zu columns", row.size(), count);
  }
  std::string raw = row[at].text;
  if (row.size() > count) {
    // From the operator's first value to the end of the last (a comment
    // after it stays out).
    const CifValue& last = row.back();
    const std::size_t end = last.begin + last.text.size() + (last.quoted ? 2 : 0);
    raw = in_.Line().substr(row[at].begin, end - row[at].begin);
  }
  text.clear();
  for (char c : raw) {
    if (c != ' ' && c != '\t' && c != '\'' && c != '"') text.push_back(c);
  }
  return true;
}

bool FcfReader::ReadReflectionLoop(const LoopHeader& header) {
  ReflectionLoop loop;
  for (int c = 0; c < kColumns; ++c) loop.at[c] = -1;
  loop.count = static_cast<int>(header.names.size());
  loop.line = header.line;
  for (int i = 0; i < loop.count; ++i) {
    for (int c = 0; c < kColumns; ++c) {
      if (CifNameIs(header.names[i], kColumnNames[c])) loop.at[c] = i;
    }
  }
  if (!CheckColumns(loop)) return false;
  if (reflections_given_) {
    return in_.RefuseAt(loop.line, "a second reflection loop (the first began on line %d); give the reflections in "
                                   "one loop",
                        reflections_line_);
  }
  reflections_given_ = true;
  reflections_line_ = loop.line;
  // Values are taken packet by packet, one per column, whatever the line
  // breaks; a packet is named by the line it begins on.
  std::vector<CifValue> pending, row;
  int packet_line = 0;
  while (NextRow(row, ",")) {
    if (pending.empty()) packet_line = in_.LineNumber();
    pending.insert(pending.end(), row.begin(), row.end());
    std::size_t used = 0;
    while (pending.size() - used >= static_cast<std::size_t>(loop.count)) {
      std::vector<CifValue> packet(pending.begin() + used, pending.begin() + used + loop.count);
      if (!MakeReflection(packet, loop, packet_line)) return false;
      used += loop.count;
      packet_line = in_.LineNumber();
    }
    pending.erase(pending.begin(), pending.begin() + used);
  }
  if (in_.Failed()) return false;
  if (!pending.empty()) {
    return in_.RefuseAt(packet_line, "the last row of the reflection loop holds %zu values, the loop has %d columns",
                        pending.size(), loop.count);
  }
  return true;
}

bool FcfReader::CheckColumns(const ReflectionLoop& loop) {
  if (!loop.Has(kH) || !loop.Has(kK) || !loop.Has(kL)) {
    return in_.RefuseAt(loop.line, "the reflection loop needs the columns _refln_index_h, _refln_index_k and _refln_index_l");
  }
  const bool amplitude = (loop.Has(kFMeas) && loop.Has(kFSigma)) || (loop.Has(kF2Meas) && loop.Has(kF2Sigma));
  if (!amplitude) {
    return in_.RefuseAt(loop.line,
                        "the reflection loop has no observed values: it needs _refln_F_squared_meas with "
                        "_refln_F_squared_sigma, or _refln_F_meas with _refln_F_sigma");
  }
  const bool phased = (loop.Has(kACalc) && loop.Has(kBCalc)) || (loop.Has(kFCalc) && loop.Has(kPhaseCalc));
  if (!patterson_ && !phased) {
    return in_.RefuseAt(loop.line, "the reflection loop has no phases: %s", kPhaseAdvice);
  }
  return true;
}

bool FcfReader::Value(const std::vector<CifValue>& packet, const ReflectionLoop& loop, Column c, int line,
                      double& x) {
  const CifValue& v = packet[loop.at[c]];
  if (CifNumber(v, x)) return true;
  return in_.RefuseAt(line, "the value '%s' of column %s is not a number", v.text.c_str(), kColumnNames[c]);
}

bool FcfReader::MakeReflection(const std::vector<CifValue>& packet, const ReflectionLoop& loop, int line) {
  int hkl[3];
  for (int i = 0; i < 3; ++i) {
    const CifValue& v = packet[loop.at[kH + i]];
    if (!CifInteger(v, hkl[i])) return in_.RefuseAt(line, "the Miller index '%s' is not an integer in range", v.text.c_str());
  }
  // The measured quantity: squared amplitudes when given, else amplitudes.
  const bool squared = loop.Has(kF2Meas) && loop.Has(kF2Sigma);
  double meas = 0.0, sigma = 0.0;
  if (!Value(packet, loop, squared ? kF2Meas : kFMeas, line, meas) ||
      !Value(packet, loop, squared ? kF2Sigma : kFSigma, line, sigma)) {
    return false;
  }
  double f = 0.0, s = 0.0, re = 0.0, im = 0.0;
  if (patterson_) {
    // The Patterson analysis works on squared amplitudes with zero phases.
    f = squared ? meas : meas * meas;
    s = squared ? sigma : sigma * std::fabs(meas);
    re = f;
  } else {
    double a = 0.0, b = 0.0, fc = 0.0;
    if (loop.Has(kFCalc) && loop.Has(kPhaseCalc)) {
      double phi = 0.0;
      if (!Value(packet, loop, kFCalc, line, fc) || !Value(packet, loop, kPhaseCalc, line, phi)) return false;
      a = fc * std::cos(phi * kPi / 180.0);
      b = fc * std::sin(phi * kPi / 180.0);
    } else {
      if (!Value(packet, loop, kACalc, line, a) || !Value(packet, loop, kBCalc, line, b)) return false;
      fc = std::sqrt(a * a + b * b);
    }
    const double modulus = std::sqrt(a * a + b * b);
    // Without a calculated amplitude there is no phase to give the observed
    // one: the reflection cannot enter a phased analysis.
    if (modulus == 0.0) {
      ++no_phase_;
      return true;
    }
    if (squared) {
      // sigma(F) from sigma(F^2): divided by sqrt(2) F, or, for a reflection
      // measured at or below 0, by sqrt(2) |Fc|.
      f = meas > 0.0 ? std::sqrt(meas) : 0.0;
      s = f > 0.0 ? sigma / (f * kSqrt2) : sigma / (std::fabs(fc) * kSqrt2);
    } else {
      f = meas;
      s = sigma;
    }
    re = a * f / modulus;
    im = b * f / modulus;
  }
  if (!std::isfinite(f) || !std::isfinite(s) || !std::isfinite(re) || !std::isfinite(im)) {
    return in_.RefuseAt(line, "the reflection %d %d %d gives no finite structure factor or uncertainty", hkl[0], hkl[1],
                        hkl[2]);
  }
  if (3.0 * s > f) {
    unobserved_.insert(unobserved_.end(), hkl, hkl + 3);
    unobserved_lines_.push_back(line);
    d_.unobs_re_.push_back(re);
    d_.unobs_im_.push_back(im);
    d_.unobs_sigma_.push_back(s);
    return true;
  }
  const double w = e_ / (s * s);
  if (!(s > 0.0) || !std::isfinite(w)) {
    return in_.RefuseAt(line, "the observed reflection %d %d %d has the uncertainty %g, so its weight E/sigma^2 is not finite",
                        hkl[0], hkl[1], hkl[2], s);
  }
  d_.AddReflection(hkl[0], hkl[1], hkl[2]);
  observed_lines_.push_back(line);
  columns_.fobs_re.push_back(re);
  columns_.fobs_im.push_back(im);
  columns_.weight.push_back(w);
  columns_.adhoc_weight.push_back(1.0);
  return true;
}

// What the file as a whole must have given, then the cell, its operators and
// the grid.
bool FcfReader::Settle() {
  const int end = in_.LineNumber() + 1;
  // Named by an "alb" file, the cell and the symmetry of that file stand
  // where the data set gives none.
  if (!patterson_) {
    for (int i = 0; i < 6; ++i) {
      if (!cell_given_[i]) return in_.RefuseAt(end, "the file ends without giving the cell item %s", kCellItems[i]);
    }
    if (!symmetry_given_) {
      return in_.RefuseAt(end, "the file ends without a loop of symmetry operators (_space_group_symop_operation_xyz "
                               "or _symmetry_equiv_pos_as_xyz)");
    }
  }
  if (!reflections_given_) return in_.RefuseAt(end, "the file ends without a reflection loop (_refln_index_h ...)");
  if (no_phase_ > 0 && columns_.fobs_re.empty() && unobserved_.empty()) {
    return in_.RefuseAt(end, "no reflection of the file has a phase (every calculated amplitude is 0): %s", kPhaseAdvice);
  }
  if (columns_.fobs_re.empty()) {
    return in_.RefuseAt(end, "the file holds no observed reflection (none with F >= 3 sigma(F))");
  }
  // An F000 given as 0 is judged (and refused) with every data set's F000.
  if (!f000_given_ && d_.f000_pos_ == 0.0 && d_.f000_neg_ == 0.0) {
    return in_.RefuseAt(end, "the file ends without F000: add the item _exptl_crystal_F_000 with the number of "
                             "electrons in the cell");
  }
  float p[6];
  for (int i = 0; i < 6; ++i) p[i] = cell_given_[i] ? cell_[i] : d_.cell_.latticeParam_[i];
  int item = -1;
  if (const char* problem = CellProblem(p, &item)) {
    // The item at fault, when the file gave it; else the last cell item.
    const int line = item >= 0 && cell_given_[item] ? items_.at(kCellItems[item]) : cell_line_ > 0 ? cell_line_ : end;
    return in_.RefuseAt(line, "%s", problem);
  }
  d_.SetCellParameters(p);
  for (int i = 0; i < 6; ++i) {
    if (cell_given_[i]) d_.cell_.latticeParamSu_[i] = cell_su_[i];
    // A parameter the file leaves out is the "alb" file's, from its cell line.
    d_.source_.cell_items[i] = cell_given_[i] ? SourcePlace{in_.Path(), items_.at(kCellItems[i])} : d_.source_.cell;
  }
  if (cell_line_ > 0) d_.source_.cell = SourcePlace{in_.Path(), cell_line_};
  if (!d_.cell_.createSymmetryOP()) {
    return in_.RefuseAt(end, "space group %d has no setting %d in the space-group tables", d_.cell_.spgNumber_,
                        d_.cell_.spgSetting_);
  }
  // The file gives no grid: the suggested one, unless an "alb" file set one
  // for the Patterson analysis.
  if (!patterson_) d_.grid_[0] = d_.grid_[1] = d_.grid_[2] = 0;
  if (!d_.SettleGrid()) {
    return in_.RefuseAt(end, "the grid spacing %g of the conditions suggests no grid", d_.param_.grid_spacing_);
  }
  if (no_phase_ > 0) {
    IO::PrintError("Warning: %d reflection(s) of %s have a calculated amplitude of 0, hence no phase; they are left out.\n",
                   no_phase_, in_.Path().c_str());
  }
  return true;
}

void FcfReader::Finish() {
  d_.nref1_ = static_cast<int>(columns_.fobs_re.size());
  d_.nref3_ = static_cast<int>(d_.unobs_re_.size());
  // The unobserved reflections follow all observed ones, both in file order.
  d_.source_.reflection_lines = observed_lines_;
  d_.source_.reflection_lines.insert(d_.source_.reflection_lines.end(), unobserved_lines_.begin(),
                                     unobserved_lines_.end());
  for (std::size_t i = 0; i < unobserved_.size(); i += 3) {
    d_.AddReflection(unobserved_[i], unobserved_[i + 1], unobserved_[i + 2]);
  }
  d_.StoreColumns(columns_);
}

}  // namespace

bool MEMData3D::ReadFCF(const std::string& path) { return ReadTextDataSet<FcfReader>(*this, path); }
