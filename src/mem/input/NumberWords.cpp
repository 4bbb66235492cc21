/*
 * Turns the blank-separated words of a text line into numbers and tells plain text from a number
 * that cannot be taken as written. SplitWords cuts the line, a reader for the wanted type judges
 * each word, and ScanWords collects the values until the array is full, a text word comes or a
 * number is refused. A reader stores its value only with kOk, so a default set beforehand survives
 * every other result. The refused word and its reason can then go to DescribeBadWord for the
 * message.
 */
#include "mem/input/NumberWords.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Carriage return counts as blank, so the end of a CRLF line does not stick to its last word.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when the digits before the exponent are not all 0: such a number read
// as 0 was too small for its type, not written as 0.
bool MantissaNotZero(const char* p) {
  // The scan stops at the exponent because its digits say nothing about zero: "0e5" is a written
  // 0.
  for (; *p != '\0' && *p != 'e' && *p != 'E'; ++p)
    if (*p >= '1' && *p <= '9') return true;
  return false;
}

template <class T>
using WordReader = WordRead (*)(const std::string&, T&);

// Returns how many values were stored, or -1 at a refused number, with the earlier values already
// in v. As ints, "3 4 abc 5" gives 2 and "3 4 1.5" gives -1 with "1.5" as the bad word.
template <class T>
int ScanWords(const std::string& line, T* v, int max, WordReader<T> read, std::string* bad_word, WordRead* why) {
  int n = 0;
  for (const std::string& word : SplitWords(line)) {
    // Words beyond max are not even judged, so a bad number there goes unreported.
    if (n == max) break;
    T x{};
    const WordRead r = read(word, x);
    if (r == WordRead::kNone) break;
    if (r != WordRead::kOk) {
      if (bad_word != nullptr) *bad_word = word;
      if (why != nullptr) *why = r;
      return -1;
    }
    v[n++] = x;
  }
  return n;
}

}  // namespace

WordRead ReadIntWord(const std::string& word, int& value) {
  const char* p = word.c_str();
  const char* digits = p + ((*p == '+' || *p == '-') ? 1 : 0);
  // ".5" is a number, only not a whole one: taken for text, it would leave a
  // value at its default or a line short of a number without a word.
  if (digits[0] == '.' && IsDigit(digits[1])) return WordRead::kNotWhole;
  if (!IsDigit(*digits)) return WordRead::kNone;
  // Every character, a NUL byte included, must be a digit.
  for (std::size_t i = static_cast<std::size_t>(digits - p); i < word.size(); ++i)
    if (!IsDigit(word[i])) return WordRead::kNotWhole;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would refuse
  // a good number.
  errno = 0;
  const long long x = std::strtoll(p, nullptr, 10);
  // 2147483648 fits a long long but not an int, so ERANGE alone would miss it.
  if (errno == ERANGE || x > INT_MAX || x < INT_MIN) return WordRead::kTooLarge;
  value = static_cast<int>(x);
  return WordRead::kOk;
}

WordRead ReadDoubleWord(const std::string& word, double& value) {
  const char* p = word.c_str();
  errno = 0;
  char* stop = nullptr;
  const double x = std::strtod(p, &stop);
  if (stop == p) return WordRead::kNone;
  const char* body = p + ((*p == '+' || *p == '-') ? 1 : 0);
  const bool hex = body[0] == '0' && (body[1] == 'x' || body[1] == 'X');
  // Trailing characters, as in "1.5x", and a NUL byte inside the word both stop strtod early.
  // Hexadecimal is refused although strtod reads it.
  if (stop != p + word.size() || hex) return WordRead::kNotWhole;
  const bool written_number = IsDigit(*body) || *body == '.';  // not "inf" or "nan"
  if (written_number && std::isinf(x)) return WordRead::kTooLarge;
  // "1e-400" comes back as 0 and is refused, while "0.0" passes.
  if (written_number && std::fabs(x) < DBL_MIN && MantissaNotZero(body)) return WordRead::kTooSmall;
  // "inf" and "nan" also arrive here, so kOk does not promise a finite value.
  value = x;
  return WordRead::kOk;
}

WordRead ReadFloatWord(const std::string& word, float& value) {
  double x = 0.0;
  const WordRead r = ReadDoubleWord(word, x);
  if (r != WordRead::kOk) return r;
  if (std::isfinite(x)) {
    const float f = static_cast<float>(x);
    if (std::isinf(f)) return WordRead::kTooLarge;
    // The double is tested, since 1e-40 as a float would already have lost digits.
    if (x != 0.0 && std::fabs(x) < FLT_MIN) return WordRead::kTooSmall;
  }
  value = static_cast<float>(x);
  return WordRead::kOk;
}

std::string WordReadNote(WordRead r, NumberKind kind) {
  switch (r) {
    case WordRead::kTooLarge:
      if (kind == NumberKind::kInt) return "outside the whole numbers from -2147483648 to 2147483647";
      if (kind == NumberKind::kFloat) return "too large for single precision, whose largest number is 3.4e+38";
      return "too large for double precision, whose largest number is 1.8e+308";
    case WordRead::kTooSmall:
      if (kind == NumberKind::kFloat) return "too close to 0 for single precision, whose smallest normal number is 1.2e-38";
      return "too close to 0 for double precision, whose smallest normal number is 2.2e-308";
    default:
      return std::string();
  }
}

// The kind must match the reader that gave r, as it picks the limits quoted.
std::string DescribeBadWord(const std::string& word, WordRead r, NumberKind kind) {
  if (r == WordRead::kTooLarge || r == WordRead::kTooSmall) return word + " is " + WordReadNote(r, kind);
  return word + (kind == NumberKind::kInt ? " is not a whole number" : " is not a decimal number");
}

std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    std::size_t end = i;
    while (end < line.size() && !IsBlank(line[end])) ++end;
    // After trailing blanks i and end both stand at the line's end, and no empty word is stored.
    if (end > i) words.push_back(line.substr(i, end - i));
    i = end;
  }
  return words;
}

int ScanIntWords(const std::string& line, int* v, int max, std::string* bad_word, WordRead* why) {
  return ScanWords<int>(line, v, max, ReadIntWord, bad_word, why);
}

// "1e39" gives -1 with kTooLarge here, while ScanDoubleWords stores it.
int ScanFloatWords(const std::string& line, float* v, int max, std::string* bad_word, WordRead* why) {
  return ScanWords<float>(line, v, max, ReadFloatWord, bad_word, why);
}

int ScanDoubleWords(const std::string& line, double* v, int max, std::string* bad_word, WordRead* why) {
  return ScanWords<double>(line, v, max, ReadDoubleWord, bad_word, why);
}
