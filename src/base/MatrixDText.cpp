// Symmetry operators as text in the crystallographers' coordinate-triplet
// notation (-y,x-y,z+1/3): the reader used by the space-group tables and the
// data-set readers, and the writers that produce the same notation.
#include "base/MatrixD.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/TextUtil.h"

namespace {

// Tolerance for "is zero" and "is one" when writing terms (single-precision epsilon).
constexpr double kEps = 1.1920928955078125e-07;

// Splits text at any run of the delimiter characters; empty pieces are dropped,
// as the tokenizer of the line readers does.
std::vector<std::string> Split(const std::string& text, const char* delims) {
  std::vector<std::string> pieces;
  std::string::size_type pos = text.find_first_not_of(delims);
  while (pos != std::string::npos) {
    std::string::size_type end = text.find_first_of(delims, pos);
    pieces.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    pos = end == std::string::npos ? end : text.find_first_not_of(delims, end);
  }
  return pieces;
}

// Constants are snapped to twelfths, so that 0.3333 in a table means exactly
// 1/3. Only the positive fractions are tested: negative constants, 0 and whole
// numbers are kept as they were read.
double SnapToTwelfths(double value) {
  for (int k = 1; k <= 11; ++k) {
    if (std::fabs(k / 12.0 - value) < 1e-4) value = k / 12.0;
  }
  return value;
}

// Applies one term (a signed coefficient with a name, or a constant) to the
// given row. Terms are assigned, not added: a later term naming the same
// column replaces the earlier one.
void ApplyTerm(MatrixD& m, int row, const std::string& term, const char* const* names) {
  const int cols = m.Dim(1);
  const char* t = term.c_str();
  for (int j = 0; j < cols - 1; ++j) {
    KORVANE_ASSERT(names[j] != nullptr);
    if (std::strstr(t, names[j]) == nullptr) continue;
    double coef;
    if (std::sscanf(t, "%lf", &coef) != 1) coef = (t[0] == '-') ? -1.0 : 1.0;
    const char* slash = std::strchr(t, '/');
    double denom;
    if (slash != nullptr && std::sscanf(slash + 1, "%lf", &denom) == 1) coef /= denom;
    m(row, j) = coef;
    return;
  }
  double num = 0.0, denom = 1.0;
  if (std::sscanf(t, "%lf/%lf", &num, &denom) >= 1) m(row, cols - 1) = SnapToTwelfths(num / denom);
}

// A term runs up to the next '+' or '-' that is not its first character, so a
// leading sign stays with its term: x-y+1/2 is x, -y, +1/2.
void ApplyRowText(MatrixD& m, int row, const std::string& text, const char* const* names) {
  std::string::size_type pos = 0;
  while (pos < text.size()) {
    std::string::size_type end = text.find_first_of("+-", pos + 1);
    if (end == std::string::npos) end = text.size();
    ApplyTerm(m, row, text.substr(pos, end - pos), names);
    pos = end;
  }
}

// Greatest power-of-two-and-three reduction of u/432; every twelfth, and the
// finer fractions that appear in transformed settings, are multiples of 1/432.
void ReduceFraction432(long& num, long& den) {
  while (num % 2 == 0 && den % 2 == 0) {
    num /= 2;
    den /= 2;
  }
  while (num % 3 == 0 && den % 3 == 0) {
    num /= 3;
    den /= 3;
  }
}

// The text of one term: value m with its name, "" for the constant (written
// reduced into [0, 1)), a null name for no term at all. Empty when nothing is
// to be written.
std::string FormatTerm(double m, const char* name) {
  if (name == nullptr || std::fabs(m) < kEps) return std::string();
  const bool constant = (name[0] == '\0');
  if (!constant && std::fabs(std::fabs(m) - 1.0) < kEps) return (m < 0 ? "-" : "") + std::string(name);

  double whole, rest;
  if (constant) {
    whole = 0.0;
    rest = m - std::floor(m);
  } else {
    whole = std::trunc(m);
    rest = m - whole;
  }
  char buf[64];
  const double u = std::floor(std::fabs(432.0 * rest) + 0.5);
  if (u >= 1.0 && std::fabs(std::fabs(rest) - u / 432.0) < 1e-6) {
    long num = static_cast<long>(u), den = 432;
    ReduceFraction432(num, den);
    const long total = num + static_cast<long>(std::fabs(whole)) * den;
    std::snprintf(buf, sizeof buf, rest < 0 ? "-%ld/%ld" : "%ld/%ld", total, den);
  } else {
    std::snprintf(buf, sizeof buf, "%g", m);
  }
  return std::string(buf) + name;
}

// Joins terms: "+" before every term after the first unless it carries its own
// "-"; "0" when there is no term.
class TermJoiner {
 public:
  void Add(const std::string& term) {
    if (term.empty()) return;
    if (!text_.empty() && term[0] != '-') text_ += '+';
    text_ += term;
  }
  const std::string& Text() {
    if (text_.empty()) text_ = "0";
    return text_;
  }

 private:
  std::string text_;
};

std::string ConstantText(double value) {
  std::string term = FormatTerm(value, "");
  return term.empty() ? std::string("0") : term;
}

}  // namespace

bool MatrixD::SetFromString(char* text, const char* const* names, int nrows, bool keepCase) {
  KORVANE_ASSERT(nrows <= dim_[0]);
  if (!keepCase) Up2Lo(text);
  // An ordinary operator has the time-reversal sign 1 unless the text gives another.
  const long stored = static_cast<long>(ld_) * dim_[1];
  for (long k = 0; k < stored; ++k) p_[k] = 0.0;
  if (stored > 0) p_[stored - 1] = 1.0;

  const std::vector<std::string> parts = Split(text, ";|");
  bool rowsMatch = !parts.empty();
  // Only the first two parts count: the operator, then an optional part whose
  // terms overwrite what they name (an origin shift, for instance).
  for (std::size_t p = 0; p < parts.size() && p < 2; ++p) {
    const std::vector<std::string> rows = Split(parts[p], " \t,'\"");
    if (static_cast<int>(rows.size()) != nrows) rowsMatch = false;
    for (int r = 0; r < nrows && r < static_cast<int>(rows.size()); ++r) ApplyRowText(*this, r, rows[r], names);
  }
  return rowsMatch;
}

void MatrixD::SetRowFromString(int row, const char* text, const char* const* names) {
  if (text == nullptr) return;
  ApplyRowText(*this, row, text, names);
}

void MatrixD::Row2String(int row, std::string& out, const char* const* names, double scale) const {
  TermJoiner joiner;
  for (int j = 0; j < dim_[1]; ++j) joiner.Add(FormatTerm((*this)(row, j) * scale, names[j]));
  out += joiner.Text();
}

void MatrixD::Col2String(int col, std::string& out, const char* const* names, double scale) const {
  TermJoiner joiner;
  for (int i = 0; i < dim_[0]; ++i) joiner.Add(FormatTerm((*this)(i, col) * scale, names[i]));
  out += joiner.Text();
}

void MatrixD::Convert2String(int nrows, std::string& out, const char* const* names, const char* sep,
                             double scale) const {
  out.clear();
  for (int i = 0; i < nrows; ++i) {
    if (i > 0) out += sep;
    Row2String(i, out, names, scale);
  }
}

void MatrixD::ConvertCol2String(int ncols, std::string& out, const char* const* names, const char* sep,
                                double scale) const {
  out.clear();
  for (int j = 0; j < ncols - 1; ++j) {
    if (j > 0) out += sep;
    Col2String(j, out, names, scale);
  }
  out += "; ";
  // The translations are written as they are, whatever the scale of the linear part.
  for (int i = 0; i < dim_[0] - 1; ++i) {
    if (i > 0) out += sep;
    out += ConstantText((*this)(i, dim_[1] - 1));
  }
}
