#pragma once
// Collects what the program prints through IO::Printf and IO::PrintError,
// so that a test can look at its messages. Nothing is cut short.

#include <cstdarg>
#include <cstdio>
#include <string>

namespace print_capture {

inline std::string& Text() {
  static std::string text;
  return text;
}

inline void AppendV(std::string& to, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return;
  std::string buf(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(&buf[0], buf.size(), format, args);
  buf.resize(static_cast<size_t>(n));
  to += buf;
}

// A hook for IO::Printf and IO::PrintError: appends to Text().
inline int Capture(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  AppendV(Text(), format, args);
  va_end(args);
  return n;
}

}  // namespace print_capture
