// Content lines of the line-numbered data sets.

#include "mem/input/DataSetLines.h"

#include "base/TextRead.h"

FILE* OpenDataSet(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) {
    // The caller's exit prompt follows: one key ends the run.
    IO::Printf("Input file could not be opened.\n%s\n", path.c_str());
  }
  return f;
}

bool DataSetLines::Next() {
  if (line_refused_) return false;
  for (;;) {
    const LineRead r = read_line_bounded(line_text_, f_, kMaxLine);
    if (r == LineRead::kEnd) return false;
    ++line_;
    if (r == LineRead::kTooLong) {
      Refuse("the line is longer than %zu characters", kMaxLine);
      line_refused_ = true;
      return false;
    }
    if (line_text_.find('\0') != std::string::npos) {
      // Numbers after a NUL byte would be dropped unseen: a binary file.
      Refuse("the line holds a NUL byte; the file is not a text data set");
      line_refused_ = true;
      return false;
    }
    const char* p = line_text_.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f') ++p;
    if (*p != '\0' && *p != '#') return true;
  }
}

bool DataSetLines::RefuseMore(const char* last_item) {
  if (Next()) {
    Refuse("the data set goes on after its last item (%s); a count above may be too small", last_item);
    return true;
  }
  return line_refused_;
}

void PrintDataSetError(const std::string& path, int line, const char* prefix, const char* format, va_list args) {
  std::string problem;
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
  Report(line_, "", format, args);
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
  Report(line_ + 1, "the file ends before ", format, args);
  va_end(args);
  return false;
}
