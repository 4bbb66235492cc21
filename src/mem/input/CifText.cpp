// CIF values and names.

#include "mem/input/CifText.h"

#include <cstring>

#include "base/TextUtil.h"

namespace {

// Cuts a line of CIF text into values, then classifies those values and compares names. The
// splitter records whether each value was quoted, and the tag, reserved-word and unknown tests
// rely on that flag, so quoted text is not taken for syntax. No state is kept between calls, so a
// value cannot continue on the next line.
bool IsDelim(char c, const char* delims) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\n' || c == '\r' ||
         (c != '\0' && std::strchr(delims, c) != nullptr);
}

std::string Lower(const std::string& s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// A string shorter than the prefix compares unequal, so no length check is needed.
bool StartsWith(const std::string& lower, const char* prefix) { return lower.compare(0, std::strlen(prefix), prefix) == 0; }

}  // namespace

std::vector<CifValue> SplitCifValues(const std::string& line, const char* delims) {
  std::vector<CifValue> out;
  const std::size_t n = line.size();
  std::size_t i = 0;
  while (i < n) {
    while (i < n && IsDelim(line[i], delims)) ++i;
    if (i >= n) break;
    const std::size_t begin = i;
    const char q = line[i];
    // A comment runs from '#' to the end of the line.
    if (q == '#') break;
    // In 'a'b' c the quote before b does not close, as b is no delimiter: the value is a'b.
    if (q == '\'' || q == '"') {
      // The closing quote is the first one followed by a delimiter or the end.
      std::size_t j = i + 1;
      while (j < n && !(line[j] == q && (j + 1 == n || IsDelim(line[j + 1], delims)))) ++j;
      out.push_back({line.substr(i + 1, j - i - 1), begin, true});
      // After an unclosed quote j is n, so i becomes n + 1 and the loop ends.
      i = j + 1;
    } else {
      std::size_t j = i;
      while (j < n && !IsDelim(line[j], delims)) ++j;
      out.push_back({line.substr(i, j - i), begin, false});
      i = j;
    }
  }
  return out;
}

bool CifNameIs(const std::string& name, const char* lower) { return Lower(name) == lower; }

bool CifNameContains(const std::string& name, const char* lower) { return Lower(name).find(lower) != std::string::npos; }

bool IsCifTag(const CifValue& v) { return !v.quoted && !v.text.empty() && v.text[0] == '_'; }

bool IsCifReservedWord(const CifValue& v) {
  if (v.quoted) return false;
  const std::string s = Lower(v.text);
  return s == "loop_" || StartsWith(s, "data_") || StartsWith(s, "save_") || StartsWith(s, "global_") ||
         StartsWith(s, "stop_");
}

bool IsCifUnknown(const CifValue& v) { return !v.quoted && (v.text == "?" || v.text == "."); }
