#pragma once
// Content lines of an "alb" file or an "ffo" data set, read whole (no value is
// ever cut off), with the number of the physical line each came from, so that
// every refusal names the file and the line.
//
// A content line is a line that is not blank and whose first non-blank
// character is not one of the comment characters. Lines end at LF, CR or
// CRLF. A line longer than kMaxLine characters is refused.

#include <cstdio>
#include <string>

#include "base/IO.h"

class AlbLines {
 public:
  static constexpr std::size_t kMaxLine = 4096;

  AlbLines(FILE* f, const std::string& path, const char* comments) : f_(f), path_(path), comments_(comments) {}

  // Reads the next content line; false when the file ends first or the line
  // is refused (Failed() tells which).
  bool Next();
  const char* Line() const { return line_.c_str(); }
  int LineNumber() const { return number_; }
  bool Failed() const { return failed_; }

  // Prints "Error in <file>, line <n>: <problem>." and returns false.
  bool Refuse(const char* format, ...) KORVANE_PRINTF_LIKE(2, 3);
  // The same without a line: "Error in <file>: <problem>."
  bool RefuseFile(const char* format, ...) KORVANE_PRINTF_LIKE(2, 3);

 private:
  FILE* f_;
  std::string path_;
  const char* comments_;
  std::string line_;
  int number_ = 0;
  bool failed_ = false;
};
