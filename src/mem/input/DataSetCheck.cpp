// Checks applied by the data-set readers.

#include "mem/input/DataSetCheck.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>


namespace {

// A rule on some of the cell parameters, first to last, and its problem.
struct CellRule {
  int first, last;
  bool (*bad)(float);
  const char* problem;
};

// In their order of precedence: the first rule broken is the one named.
const CellRule kCellRules[] = {
    {0, 5, [](float x) { return !std::isfinite(x); }, "a cell parameter is not a finite number"},
    {0, 2, [](float x) { return x <= 0.0f; }, "the cell lengths a, b, c must be positive"},
    {0, 2, [](float x) { return x < kMinCellEdge || x > kMaxCellEdge; },
     "the cell lengths a, b, c must lie between 0.1 and 100000 angstrom"},
    {3, 5, [](float x) { return x <= 0.0f || x >= 180.0f; }, "the cell angles must lie between 0 and 180 degrees"},
};

}  // namespace

const char* CellProblem(const float* p, int* item) {
  int unused = -1;
  int& at = item != nullptr ? *item : unused;
  at = -1;
  for (const CellRule& rule : kCellRules) {
    for (int i = rule.first; i <= rule.last; ++i) {
      if (!rule.bad(p[i])) continue;
      at = i;
      return rule.problem;
    }
  }
  // The angles must leave the three axes a positive volume: the metric
  // determinant 1 - cos^2 alpha - cos^2 beta - cos^2 gamma
  // + 2 cos alpha cos beta cos gamma.
  const double pi = 3.141592653589793;
  const double ca = std::cos(p[3] * pi / 180.0);
  const double cb = std::cos(p[4] * pi / 180.0);
  const double cg = std::cos(p[5] * pi / 180.0);
  const double det = 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
  if (det > 1e-12) return nullptr;
  at = 3;
  for (int i = 4; i < 6; ++i)
    if (p[i] > p[at]) at = i;
  return "the cell angles describe no cell (each angle must be smaller than the sum of the other two, and their sum below 360 degrees)";
}

bool IndexInRange(double x) { return std::isfinite(x) && std::fabs(x) <= kMaxIndex; }

namespace {

bool IsBlankChar(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

// A decimal number's characters only: no hexadecimal, no words.
bool DecimalWord(const char* p, const char* end) {
  for (; p < end; ++p)
    if (std::strchr("0123456789+-.eE", *p) == nullptr) return false;
  return true;
}

}  // namespace

int ScanNumbers(const char* line, double* v, int max, std::string* bad_word) {
  int n = 0;
  const char* p = line;
  for (;;) {
    while (IsBlankChar(*p)) ++p;
    if (*p == '\0') return n;
    const char* end = p;
    while (*end != '\0' && !IsBlankChar(*end)) ++end;
    char* stop = nullptr;
    const double x = DecimalWord(p, end) ? std::strtod(p, &stop) : 0.0;
    if (stop != end) {
      if (bad_word != nullptr) bad_word->assign(p, static_cast<std::size_t>(end - p));
      return -1;
    }
    if (n == max) return max + 1;
    v[n++] = x;
    p = end;
  }
}

bool ParseCount(const char* line, long long& value) {
  const char* p = line;
  while (IsBlankChar(*p)) ++p;
  const char* start = p;
  if (*p == '+' || *p == '-') ++p;
  if (*p < '0' || *p > '9') return false;
  errno = 0;
  char* stop = nullptr;
  value = std::strtoll(start, &stop, 10);
  if (errno == ERANGE) return false;
  for (p = stop; *p != '\0'; ++p)
    if (!IsBlankChar(*p)) return false;
  return true;
}

bool IsWholeNumber(double x) { return std::isfinite(x) && std::fabs(x - std::floor(x + 0.5)) <= 1e-6; }
