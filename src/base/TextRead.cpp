#include "base/TextRead.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace {

// Called after a CR ended a line: a following LF belongs to the same line end.
// Anything else is pushed back, and hitting the end of the file here leaves the
// end-of-file indicator clear, as if the next character had not been read.
// Only a CR needs the look-ahead, so reading from a terminal never waits for
// the next line.
void finishCR(FILE* f) {
  int c = std::fgetc(f);
  if (c == '\n') return;
  if (c != EOF) {
    std::ungetc(c, f);
  } else if (!std::ferror(f)) {
    std::clearerr(f);
  }
}

// Reads one line by the line rule and hands each character to put.
template <class Put>
void readLine(FILE* f, Put put) {
  for (;;) {
    int c = std::fgetc(f);
    if (c == EOF || c == '\n') return;
    if (c == '\r') {
      finishCR(f);
      return;
    }
    put(static_cast<char>(c));
  }
}

bool isCommentOrBlank(const char* line, const char* commentChars) {
  for (const char* p = line; *p; ++p) {
    if (commentChars && std::strchr(commentChars, *p)) return true;
    if (!std::isspace(static_cast<unsigned char>(*p))) return false;
  }
  return true;
}

}  // namespace

char* get_line(char* buf, int size, FILE* f) {
  int n = 0;
  readLine(f, [&](char c) {
    if (n < size - 1) buf[n++] = c;
  });
  if (size > 0) buf[n] = '\0';
  return buf;
}

int get_line_mb(std::string& s, FILE* f) {
  s.clear();
  readLine(f, [&](char c) { s.push_back(c); });
  return s.size() > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(s.size());
}

LineRead read_line_bounded(std::string& s, FILE* f, std::size_t max) {
  s.clear();
  for (;;) {
    const int c = std::fgetc(f);
    if (c == EOF) return s.empty() ? LineRead::kEnd : LineRead::kLine;
    if (c == '\n') return LineRead::kLine;
    if (c == '\r') {
      finishCR(f);
      return LineRead::kLine;
    }
    if (s.size() >= max) {
      std::ungetc(c, f);
      return LineRead::kTooLong;
    }
    s.push_back(static_cast<char>(c));
  }
}

int get_line(std::string& s, FILE* f) { return get_line_mb(s, f); }

int fgets(std::string& s, FILE* f) { return get_line_mb(s, f); }

char* getLineSkipBlank(char* buf, int size, FILE* f, const char* commentChars) {
  if (size > 0) buf[0] = '\0';
  if (std::feof(f)) return nullptr;
  for (;;) {
    get_line(buf, size, f);
    if (size > 0 && !isCommentOrBlank(buf, commentChars)) return buf;
    if (std::feof(f) || std::ferror(f)) return nullptr;
  }
}

void skipLines(FILE* f, int n) {
  for (int i = 0; i < n; ++i) readLine(f, [](char) {});
}
