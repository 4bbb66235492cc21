/*
 * Reports a failed assertion on stderr, then aborts the process, so control does not return to the
 * caller.
 */
#include "base/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace korvane {

void AssertFail(const char* function, const char* file, int line, const char* condition) {
  // abort need not flush open streams, so buffered output is written out here, ahead of the
  // message.
  std::fflush(stdout);
  std::fprintf(stderr, "Assertion failed in function %s, file %s, line %d: %s\n", function, file, line,
               condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace korvane
