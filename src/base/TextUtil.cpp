#include "base/TextUtil.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The first white-space-delimited word of s, at most 39 characters.
bool firstWord(const char* s, char (&word)[40]) {
  return s && std::sscanf(s, "%39s", word) == 1;
}

// Power of ten of the value's last digit, negated: the uncertainty in
// parentheses counts in units of that digit. The digits between the decimal
// point and the exponent (or the parenthesis) are decimal places; an exponent
// moves the last digit ("1.25e2(3)": the last digit counts units, so the
// uncertainty is 3). A point after the parenthesis belongs to the uncertainty.
int digitsBeforeParen(const char* word, const char* paren) {
  const char* exponent = std::strpbrk(word, "eE");
  if (exponent && exponent > paren) exponent = nullptr;
  const char* mantissaEnd = exponent ? exponent : paren;
  const char* point = std::strchr(word, '.');
  int places = (!point || point > mantissaEnd) ? 0 : static_cast<int>(mantissaEnd - point - 1);
  if (exponent) places -= std::atoi(exponent + 1);
  return places;
}

template <class Real>
void readValueAndEsd(const char* s, Real& value, Real& esd, const char* fractionFormat,
                     const char* valueFormat) {
  esd = 0;
  char word[40];
  if (!firstWord(s, word)) return;
  if (std::strchr(word, '/')) {
    // A fraction such as 1/3; one that cannot be read whole, or divides by
    // zero, leaves value as it was.
    Real num = 0, den = 0;
    if (std::sscanf(word, fractionFormat, &num, &den) == 2 && den != 0) value = num / den;
    return;
  }
  Real v = value, u = 0;
  int n = std::sscanf(word, valueFormat, &v, &u);
  if (n < 1) return;
  value = v;
  const char* paren = std::strchr(word, '(');
  if (n < 2 || !paren) return;
  esd = static_cast<Real>(static_cast<double>(u) / std::pow(10.0, digitsBeforeParen(word, paren)));
}

}  // namespace

void getValueAndEsd(const char* s, float& value, float& esd) {
  readValueAndEsd(s, value, esd, "%f/%f", "%f(%f");
}

void getValueAndEsd(const char* s, double& value, double& esd) {
  readValueAndEsd(s, value, esd, "%lf/%lf", "%lf(%lf");
}

int putValueAndSu(char* buf, size_t size, float value, float su, int width) {
  if (!buf || size == 0) return 0;
  double u = su;
  int n;
  int digits = 0;
  int p = 0;
  if (u >= 1e-7) {
    static const double bound[] = {1.9e-5, 1.9e-4, 0.0019, 0.019, 0.19, 1.9};
    p = 6;
    int b = 0;
    while (b < 6 && !(u < bound[b])) {
      ++b;
      --p;
    }
    // su arrives in single precision: 0.00015 is stored a little above
    // 0.00015, and a plain ceil would print (16). Round up only what lies
    // beyond that representation error.
    double scaled = static_cast<double>(su) * std::pow(10.0, p);
    digits = static_cast<int>(std::ceil(scaled * (1.0 - 1e-6)));
  }
  if (digits == 0) {
    n = std::snprintf(buf, size, "%*.6f    ", width, value);
  } else {
    // The blanks keep the columns aligned; a huge uncertainty gets none
    // rather than a negative (left-justified) field.
    int pad = 7 - p - digits / 10;
    if (pad < 0) pad = 0;
    n = std::snprintf(buf, size, "%*.*f(%i)%*s", width + p - 6, p, value, digits, pad, "");
  }
  if (n < 0) {
    buf[0] = '\0';
    return 0;
  }
  return static_cast<size_t>(n) < size ? n : static_cast<int>(size - 1);
}

void Up2Lo(char* s) {
  if (!s) return;
  for (; *s; ++s) *s = AsciiLower(*s);
}

const char* strstrNoCase(const char* s, const char* pattern) {
  if (!s || !pattern) return nullptr;
  std::string ls(s), lp(pattern);
  Up2Lo(&ls[0]);
  Up2Lo(&lp[0]);
  const char* hit = std::strstr(ls.c_str(), lp.c_str());
  return hit ? s + (hit - ls.c_str()) : nullptr;
}

int CheckVersion(const char* version, int major, int minor, int patch) {
  int v[3] = {0, 0, 0};
  if (version) std::sscanf(version, "%d.%d.%d", &v[0], &v[1], &v[2]);
  const int w[3] = {major, minor, patch};
  for (int i = 0; i < 3; ++i) {
    if (v[i] != w[i]) return v[i] > w[i] ? 1 : -1;
  }
  return 0;
}
