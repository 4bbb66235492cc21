#pragma once
// Whole content lines of a keyword or CIF data set ("fcf", "baymem"), with the
// number of the physical line each came from, so that every refusal names the
// file and the line.
//
// A content line is a line whose first non-blank character is not one of the
// comment characters; blank lines and comment lines are skipped. Lines end at
// LF, CR or CRLF; a last line without a line end is a line like the others.
// Lines are read whole: one longer than the maximum, or one holding a NUL
// byte, is refused with its number, never cut.

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

#include "base/IO.h"
#include "mem/input/ContentLines.h"
#include "mem/input/DataSetLines.h"

class TextLines {
 public:
  // Longest line accepted, the same bound as for the line-numbered data
  // sets: far beyond any line a crystallographic program writes, small
  // enough that a file without line ends is refused at once.
  static constexpr std::size_t kMaxLength = DataSetLines::kMaxLine;

  TextLines(FILE* f, const std::string& path, const char* comment_chars)
      : lines_(f, kMaxLength, comment_chars, true), path_(path) {}

  // Reads the next content line (or gives back the line handed back by
  // Unread); false at the end of the file, and after the refusal of an
  // overlong line or one holding a NUL byte (Failed() tells which).
  bool Next();
  // The line last read is read again by the next call of Next.
  void Unread() { held_ = true; }
  const std::string& Line() const { return lines_.Line(); }
  // Number of the physical line of Line() (1-based; 0 before the first).
  int LineNumber() const { return static_cast<int>(lines_.LineNumber()); }
  bool Failed() const { return failed_; }
  const std::string& Path() const { return path_; }

  // Prints the refusal of the current line, "Error in <file>, line <n>:
  // <problem>.", and returns false for the reader to pass on.
  bool Refuse(const char* format, ...) KORVANE_PRINTF_LIKE(2, 3);
  // The same for an earlier line, given by its number.
  bool RefuseAt(int line, const char* format, ...) KORVANE_PRINTF_LIKE(3, 4);

 private:
  ContentLines lines_;
  std::string path_;
  bool held_ = false;
  bool failed_ = false;
};
