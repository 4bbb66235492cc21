#pragma once
// The content lines of a text input (conditions file, data set), with the
// number of the physical line each came from.
//
// A content line is a line whose first non-blank character is not one of the
// comment characters; blank lines and comment lines are skipped. Lines end at
// LF, CR or CRLF; a last line without a line end is a line like the others.
// Lines are read whole: reading stops at the maximum length, so a file that
// never ends a line (a link to a device) is refused instead of filling the
// memory, and a line holding a NUL byte can be refused, never cut.

#include <cstddef>
#include <cstdio>
#include <string>

class ContentLines {
 public:
  enum class Got { kLine, kEnd, kTooLong, kNul };

  // refuse_nul: a line holding a NUL byte ends the reading (kNul); the values
  // after the byte would otherwise be dropped unseen.
  ContentLines(FILE* f, std::size_t max_length, const char* comment_chars, bool refuse_nul)
      : f_(f), max_length_(max_length), comment_chars_(comment_chars), refuse_nul_(refuse_nul) {}

  // Reads up to the next content line. kTooLong and kNul name the refused
  // line (LineNumber()); the caller reads no further after them.
  Got Next();
  const std::string& Line() const { return line_; }
  std::string& Line() { return line_; }
  // Number of the physical line last read (1-based; 0 before the first).
  long LineNumber() const { return number_; }
  std::size_t MaxLength() const { return max_length_; }

 private:
  bool IsContent() const;

  FILE* f_;
  std::size_t max_length_;
  const char* comment_chars_;
  bool refuse_nul_;
  std::string line_;
  long number_ = 0;
};
