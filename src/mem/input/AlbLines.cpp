// Content lines of "alb" files and "ffo" data sets.

#include "mem/input/AlbLines.h"

#include <cstdarg>
#include <cstring>

#include "base/TextRead.h"

bool AlbLines::Next() {
  for (;;) {
    if (failed_ || std::feof(f_) || std::ferror(f_)) return false;
    get_line_mb(line_, f_);
    // An empty read at the end of the file is no line: the previous line
    // ended with its line end.
    if (line_.empty() && (std::feof(f_) || std::ferror(f_))) return false;
    ++number_;
    if (line_.size() > kMaxLine) {
      Refuse("the line is longer than %zu characters", kMaxLine);
      return false;
    }
    const char* p = line_.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f') ++p;
    if (*p != '\0' && std::strchr(comments_, *p) == nullptr) return true;
  }
}

bool AlbLines::Refuse(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string problem;
  IO::SprintfV(problem, format, args);
  va_end(args);
  IO::PrintError("Error in %s, line %d: %s.\n", path_.c_str(), number_, problem.c_str());
  failed_ = true;
  return false;
}

bool AlbLines::RefuseFile(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string problem;
  IO::SprintfV(problem, format, args);
  va_end(args);
  IO::PrintError("Error in %s: %s.\n", path_.c_str(), problem.c_str());
  failed_ = true;
  return false;
}
