#pragma once
// Test support for the element tests: collects what the output hooks print
// and points progvar at a table directory, restoring both afterwards.

#include <cstdarg>
#include <cstdio>
#include <string>

#include "base/IO.h"
#include "core/Element.h"
#include "print_capture.h"

namespace element_test {

inline std::string& PrintedOut() {
  static std::string text;
  return text;
}
inline std::string& PrintedErr() {
  static std::string text;
  return text;
}

using print_capture::AppendV;

inline int CaptureOut(const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendV(PrintedOut(), format, args);
  va_end(args);
  return 0;
}

inline int CaptureErr(const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendV(PrintedErr(), format, args);
  va_end(args);
  return 0;
}

// Captures the two hooks, sets progvar to `dir` and empties the element
// table for the lifetime of the object.
class TableScope {
 public:
  explicit TableScope(const std::string& dir)
      : savedDir_(progvar), savedOut_(IO::Printf), savedErr_(IO::PrintError) {
    progvar = dir;
    IO::Printf = &CaptureOut;
    IO::PrintError = &CaptureErr;
    PrintedOut().clear();
    PrintedErr().clear();
    Element::dPar.clear();
  }
  ~TableScope() {
    Element::dPar.clear();
    progvar = savedDir_;
    IO::Printf = savedOut_;
    IO::PrintError = savedErr_;
  }
  TableScope(const TableScope&) = delete;
  TableScope& operator=(const TableScope&) = delete;

 private:
  std::string savedDir_;
  decltype(IO::Printf) savedOut_;
  decltype(IO::PrintError) savedErr_;
};

inline std::string FixtureDir() { return std::string(KORVANE_TEST_FIXTURES) + "element_tables/"; }

// An element as the "alb" reader builds it: default-constructed, symbol and
// atomic number written directly.
inline Element* MakeElement(const char* symbol, int z) {
  Element* e = new Element;
  std::snprintf(e->symbol_, sizeof e->symbol_, "%s", symbol);
  e->atomicNumber_ = z;
  return e;
}

}  // namespace element_test
