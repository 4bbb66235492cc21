// Content lines of the line-numbered data sets.

#include "mem/input/DataSetLines.h"


// The caller gets the open stream, or null once the message is out, and has to test for null
// before reading.
FILE* OpenDataSet(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) {
    // The caller's exit prompt follows: one key ends the run.
    IO::Printf("Input file could not be opened.\n%s\n", path.c_str());
  }
  return f;
}

namespace {

void PrintLineError(const std::string& path, long line, const char* format, ...) KORVANE_PRINTF_LIKE(3, 4);
void PrintLineError(const std::string& path, long line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintDataSetError(path, static_cast<int>(line), "", format, args);
  va_end(args);
}

}  // namespace

// False means either end of file or refusal, and only refused tells them apart. It is set here but
// never cleared, so it must come in as false.
bool NextDataSetLine(ContentLines& lines, const std::string& path, bool& refused) {
  switch (lines.Next()) {
    case ContentLines::Got::kLine:
      return true;
    case ContentLines::Got::kEnd:
      return false;
    case ContentLines::Got::kTooLong:
      PrintLineError(path, lines.LineNumber(), "the line is longer than %zu characters", lines.MaxLength());
      break;
    case ContentLines::Got::kNul:
      // Numbers after a NUL byte would be dropped unseen, a number cut short:
      // a binary file.
      PrintLineError(path, lines.LineNumber(), "the line holds a NUL byte; the file is not a text data set");
      break;
  }
  refused = true;
  return false;
}

bool DataSetLines::Next() {
  // A refusal is final: no later call reads past the bad line, so it is named once.
  if (line_refused_) return false;
  return NextDataSetLine(lines_, path_, line_refused_);
}

bool DataSetLines::RefuseMore(const char* last_item) {
  if (Next()) {
    Refuse("the data set goes on after its last item (%s); a count above may be too small", last_item);
    return true;
  }
  // No line came: a plain end gives false, while a line refused inside Next gives true without a
  // second message.
  return line_refused_;
}

void PrintDataSetError(const std::string& path, int line, const char* prefix, const char* format, va_list args) {
  std::string problem;
  // The problem is formatted first and printed through %s, so a percent sign in its text is not
  // taken as a format. This uses up args: callers may only end it.
  IO::SprintfV(problem, format, args);
  IO::PrintError("Error in %s, line %d: %s%s.\n", path.c_str(), line, prefix, problem.c_str());
}

bool DataSetLines::Report(int line, const char* prefix, const char* format, va_list args) {
  PrintDataSetError(path_, line, prefix, format, args);
  return false;
}

bool DataSetLines::Refuse(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Report(LineNumber(), "", format, args);
  va_end(args);
  return false;
}

bool DataSetLines::RefuseAt(int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Report(line, "", format, args);
  va_end(args);
  return false;
}

bool DataSetLines::RefuseEnd(const char* format, ...) {
  if (line_refused_) return false;  // the refused line has been named
  va_list args;
  va_start(args, format);
  // The missing item would have stood after the last line read: 12 gives 13, and an empty file
  // gives 0 + 1 = 1.
  Report(LineNumber() + 1, "the file ends before ", format, args);
  va_end(args);
  return false;
}
