// Content lines of the line-numbered data sets.

#include "mem/input/DataSetLines.h"

#include "base/TextRead.h"
#include "mem/ExitPrompt.h"

FILE* OpenDataSet(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) {
    IO::Printf("Input file could not be opened.\n%s\n", path.c_str());
    PromptAndWait("Press Enter key to exit.\n");
  }
  return f;
}

bool DataSetLines::Next() {
  for (;;) {
    if (std::feof(f_) || std::ferror(f_)) return false;
    get_line(buf_, static_cast<int>(sizeof buf_), f_);
    // An empty read at the end of the file is no line: the previous line
    // ended with its line end.
    if (buf_[0] == '\0' && (std::feof(f_) || std::ferror(f_))) return false;
    ++line_;
    const char* p = buf_;
    while (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f') ++p;
    if (*p != '\0' && *p != '#') return true;
  }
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
  va_list args;
  va_start(args, format);
  Report(line_ + 1, "the file ends before ", format, args);
  va_end(args);
  return false;
}
