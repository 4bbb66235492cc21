#include "base/StrToken.h"

#include <climits>
#include <cstring>

#include "base/TextRead.h"

StrToken::StrToken(char* s, const char* delims)
    : start_(s), delims_(delims ? delims : ""), saved_(s ? s[0] : '\0'), token_(s), cut_(s),
      permanent_(false) {}

StrToken::~StrToken() {
  restore();
  cut_ = nullptr;
}

void StrToken::restore() {
  if (cut_ && *cut_ == '\0' && !permanent_) *cut_ = saved_;
}

char* StrToken::nextToken() {
  if (!cut_) return nullptr;
  if (!permanent_) *cut_ = saved_;
  // The first call after a (re)start begins at the first character, later
  // calls just after the last cut.
  char* p = (cut_ == start_) ? cut_ : cut_ + 1;
  const char* d = delims_.c_str();
  token_ = p + std::strspn(p, d);
  cut_ = std::strpbrk(token_, d);
  if (*token_ == '\0') return nullptr;
  if (!cut_) return token_;
  saved_ = *cut_;
  *cut_ = '\0';
  return token_;
}

char* StrToken::newToken(char* s, const char* delims) {
  restore();
  start_ = s;
  if (delims) delims_ = delims;
  cut_ = s;
  token_ = s;
  saved_ = s ? s[0] : '\0';
  return nextToken();
}

void StrToken::close() {
  restore();
  cut_ = nullptr;
}

void StrToken::splitParmanently(bool permanent) { permanent_ = permanent; }

char* StrToken::findNextWord(FILE* f, char* buf, size_t size, const char* commentChars) {
  if (char* word = nextToken()) return word;
  // nextToken gave NULL, so no cut is pending and buf may be overwritten.
  int n = size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
  for (;;) {
    if (!getLineSkipBlank(buf, n, f, commentChars)) {
      if (n > 0) buf[0] = '\0';
      return nullptr;
    }
    // A content line made only of delimiters holds no word: go on reading.
    if (char* word = newToken(buf, nullptr)) return word;
  }
}
