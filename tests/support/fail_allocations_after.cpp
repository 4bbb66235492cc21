// Loaded into a run with LD_PRELOAD, it stands in for memory that runs out
// while the run goes on, in one of two ways:
//  - once the file that KORVANE_FAIL_AFTER names exists (the run's report,
//    say), every allocation of KORVANE_FAIL_FROM bytes or more (4096 when
//    that is not set) fails, on every thread, as it would at a limit lowered
//    then;
//  - with KORVANE_FAIL_AFTER_TEMPORARY=N, the one allocation that follows the
//    Nth temporary file made by mkstemp fails, whatever its size: the moment
//    at which a file exists on the disk that nothing has yet recorded.
// The C library's own entry points serve the rest. With
// KORVANE_DESCRIPTORS_AT_EXIT naming a file, the descriptors still open when
// the process exits are listed there, one "number target" a line, so that a
// test sees a descriptor that a failure left open.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> g_failing{false};
std::atomic<bool> g_fail_next{false};
std::atomic<int> g_temporaries{0};

std::size_t Least() {
  const char* from = std::getenv("KORVANE_FAIL_FROM");
  return from != nullptr ? std::strtoul(from, nullptr, 10) : 4096;
}

// Only the allocations that would fail look for the file, which does not
// go away once it is there.
bool FailsHere(std::size_t size) {
  if (g_fail_next.load() && g_fail_next.exchange(false)) return true;
  if (size < Least()) return false;
  if (g_failing.load()) return true;
  const char* after = std::getenv("KORVANE_FAIL_AFTER");
  if (after == nullptr || access(after, F_OK) != 0) return false;
  g_failing.store(true);
  return true;
}

// Lists the open descriptors without allocating: the last allocation may
// have been the one that failed.
__attribute__((destructor)) void ReportDescriptors() {
  const char* report = std::getenv("KORVANE_DESCRIPTORS_AT_EXIT");
  if (report == nullptr) return;
  static char lines[1 << 16];
  std::size_t used = 0;
  for (int fd = 0; fd < 1024; ++fd) {
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0) continue;
    target[n] = '\0';
    const int wrote = std::snprintf(lines + used, sizeof lines - used, "%d %s\n", fd, target);
    if (wrote < 0 || static_cast<std::size_t>(wrote) >= sizeof lines - used) break;
    used += static_cast<std::size_t>(wrote);
  }
  const int out = open(report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return;
  if (write(out, lines, used) < 0) {
    // Nothing to tell: the test finds the list missing.
  }
  close(out);
}

}  // namespace

extern "C" int mkstemp(char* name) {
  static const auto real = reinterpret_cast<int (*)(char*)>(dlsym(RTLD_NEXT, "mkstemp"));
  const int fd = real(name);
  const char* after = std::getenv("KORVANE_FAIL_AFTER_TEMPORARY");
  if (fd >= 0 && after != nullptr && g_temporaries.fetch_add(1) + 1 == std::atoi(after)) g_fail_next.store(true);
  return fd;
}

#include "failing_allocator.h"
