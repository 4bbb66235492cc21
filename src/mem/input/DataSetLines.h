#pragma once
// Content lines of a line-numbered data set ("mem", "mep", "fos"), with the
// number of the physical line each came from, so that every refusal of the
// data set can name the file and the line.
//
// A content line is a line whose first non-blank character is not '#'; blank
// lines and comment lines are skipped anywhere. Lines are read whole: one
// longer than kMaxLine, or one holding a NUL byte, is refused with its number.
// Lines end at LF, CR or CRLF.

#include <cstdarg>
#include <cstdio>
#include <string>

#include "base/IO.h"
#include "mem/input/ContentLines.h"

// Opens a data set for reading. When it cannot be opened: the message, the
// exit prompt and one key, then null.
FILE* OpenDataSet(const std::string& path);

// Prints the refusal of a data set, "Error in <file>, line <n>: <prefix>
// <problem>.", the problem given by format and args.
void PrintDataSetError(const std::string& path, int line, const char* prefix, const char* format, va_list args)
    KORVANE_PRINTF_LIKE(4, 0);

// Reads the next content line of a data set: false at the end of the file,
// and after the refusal, printed here, of an over-long line or one holding a
// NUL byte (refused is then set).
bool NextDataSetLine(ContentLines& lines, const std::string& path, bool& refused);

class DataSetLines {
 public:
  static constexpr std::size_t kMaxLine = 65536;

  DataSetLines(FILE* f, const std::string& path) : lines_(f, kMaxLine, "#", true), path_(path) {}

  // Reads the next content line; false when the file ends first, or after
  // the refusal of an over-long line or one holding a NUL byte (the
  // refusals of the end then say nothing more).
  bool Next();
  const char* Line() const { return lines_.Line().c_str(); }
  // True (after a refusal naming the line) when a content line follows:
  // for the end of a data set, whose last item must be its last line.
  bool RefuseMore(const char* last_item);
  // Number of the physical line last read (1-based; 0 before the first).
  int LineNumber() const { return static_cast<int>(lines_.LineNumber()); }

  // Prints the refusal of the current line, "Error in <file>, line <n>:
  // <problem>", and returns false for the reader to pass on.
  bool Refuse(const char* format, ...) KORVANE_PRINTF_LIKE(2, 3);
  // The same for an earlier line, given by its number.
  bool RefuseAt(int line, const char* format, ...) KORVANE_PRINTF_LIKE(3, 4);
  // The refusal of a missing item: the file ended before it ("the file ends
  // before <what>").
  bool RefuseEnd(const char* format, ...) KORVANE_PRINTF_LIKE(2, 3);

 private:
  bool Report(int line, const char* prefix, const char* format, va_list args);

  ContentLines lines_;
  std::string path_;
  bool line_refused_ = false;  // a line was refused for its length or a NUL byte
};
