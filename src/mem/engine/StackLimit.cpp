// The stack limit a run takes (see StackLimit.h).

#include "mem/engine/StackLimit.h"

#include <sys/resource.h>

#include <cmath>

#include "base/IO.h"

namespace {

// A limit as ulimit -s names it, in kilobytes; in bytes where it is no whole
// number of them (prlimit takes bytes).
std::string LimitText(double bytes) {
  std::string text;
  if (std::fmod(bytes, 1024.0) == 0.0)
    IO::Sprintf(text, "%.0f KB", bytes / 1024.0);
  else
    IO::Sprintf(text, "%.0f bytes", bytes);
  return text;
}

}  // namespace

std::string StackLimitProblem(double limit_bytes) {
  if (limit_bytes < 0.0 || limit_bytes >= kLeastStackLimit) return "";
  std::string text;
  IO::Sprintf(text, "The stack limit (ulimit -s) of %s is below the %s a run needs.\n", LimitText(limit_bytes).c_str(),
              LimitText(kLeastStackLimit).c_str());
  return text;
}

double StackLimitBytes() {
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1.0;
  return static_cast<double>(limit.rlim_cur);
}
