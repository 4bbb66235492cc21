// Whole content lines of the keyword and CIF data sets.

#include "mem/input/TextLines.h"

#include <cstring>

#include "base/TextRead.h"
#include "mem/input/DataSetLines.h"

bool TextLines::IsContent() const {
  for (char c : line_) {
    if (std::strchr(comment_chars_, c) != nullptr) return false;
    if (c != ' ' && c != '\t' && c != '\v' && c != '\f') return true;
  }
  return false;
}

bool TextLines::Next() {
  if (held_) {
    held_ = false;
    return true;
  }
  if (failed_) return false;
  for (;;) {
    // Reading stops at the bound, so a file that never ends a line (a link
    // to a device) is refused instead of filling the memory.
    const LineRead r = read_line_bounded(line_, f_, kMaxLength);
    if (r == LineRead::kEnd) return false;
    ++number_;
    if (r == LineRead::kTooLong) {
      failed_ = true;
      return Refuse("the line is longer than %zu characters", kMaxLength);
    }
    if (line_.find('\0') != std::string::npos) {
      // The values would end at the NUL byte, a number cut short unseen: a
      // binary file.
      failed_ = true;
      return Refuse("the line holds a NUL byte; the file is not a text data set");
    }
    if (IsContent()) return true;
  }
}

bool TextLines::Refuse(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintDataSetError(path_, number_, "", format, args);
  va_end(args);
  return false;
}

bool TextLines::RefuseAt(int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintDataSetError(path_, line, "", format, args);
  va_end(args);
  return false;
}
