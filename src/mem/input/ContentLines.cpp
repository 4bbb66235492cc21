// Content lines of the text inputs.

#include "mem/input/ContentLines.h"

#include <cstring>

#include "base/TextRead.h"

bool ContentLines::IsContent() const {
  for (char c : line_) {
    // strchr also finds the terminating NUL of comment_chars_, so without the first test a NUL
    // byte would pass for a comment character.
    if (c != '\0' && std::strchr(comment_chars_, c) != nullptr) return false;
    if (c != ' ' && c != '\t' && c != '\v' && c != '\f') return true;
  }
  return false;
}

ContentLines::Got ContentLines::Next() {
  for (;;) {
    const LineRead r = read_line_bounded(line_, f_, max_length_);
    if (r == LineRead::kEnd) return Got::kEnd;
    // Counted before the refusals and the skipping, so LineNumber() also names a refused line.
    ++number_;
    if (r == LineRead::kTooLong) return Got::kTooLong;
    if (refuse_nul_ && line_.find('\0') != std::string::npos) return Got::kNul;
    if (IsContent()) return Got::kLine;
  }
}
