// The memory of the thread team (see TeamMemory.h).

#include "mem/engine/TeamMemory.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "base/IO.h"
#include "base/MemoryLimit.h"

namespace {

// Whether the thread library takes a stack of this size: the runtime hands
// the size to it and keeps the default where it is refused.
bool StackSizeTaken(std::size_t size) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  const bool taken = pthread_attr_setstacksize(&attr, size) == 0;
  pthread_attr_destroy(&attr);
  return taken;
}

const char* SkipSpaces(const char* c) {
  while (std::isspace(static_cast<unsigned char>(*c))) ++c;
  return c;
}

}  // namespace

bool ReadStackSize(const char* text, unsigned long& bytes) {
  if (text == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long number = std::strtoul(text, &end, 10);
  if (end == text || errno == ERANGE) return false;
  const char* c = SkipSpaces(end);
  int shift = 10;
  switch (std::tolower(static_cast<unsigned char>(*c))) {
    case 'b': shift = 0; ++c; break;
    case 'k': shift = 10; ++c; break;
    case 'm': shift = 20; ++c; break;
    case 'g': shift = 30; ++c; break;
    default: break;
  }
  if (*SkipSpaces(c) != '\0' || number > (ULONG_MAX >> shift)) return false;
  bytes = number << shift;
  return true;
}

std::size_t WorkerStackSize(const char* omp_stacksize, const char* gomp_stacksize, std::size_t default_size) {
  unsigned long bytes = 0;
  if (!ReadStackSize(omp_stacksize, bytes) && !ReadStackSize(gomp_stacksize, bytes)) return default_size;
  return StackSizeTaken(bytes) ? bytes : default_size;
}

double StackMappingBytes(std::size_t size, std::size_t guard) {
  const double page = static_cast<double>(sysconf(_SC_PAGESIZE));
  // The thread library rounds the size down to its 64-byte alignment and
  // adds the guard in whole pages; the mapping takes whole pages. In
  // doubles: a size the runtime takes may come within a page of 2^64.
  const double aligned = static_cast<double>(size - size % 64);
  const double guard_pages = std::ceil(static_cast<double>(guard) / page) * page;
  return std::ceil((aligned + guard_pages) / page) * page;
}

double WorkerStackBytes() {
  std::size_t default_size = 8u << 20;
  pthread_attr_t attr;
  if (pthread_getattr_default_np(&attr) == 0) {
    pthread_attr_getstacksize(&attr, &default_size);
    pthread_attr_destroy(&attr);
  }
  // The runtime's threads take a fresh attribute's guard.
  std::size_t guard = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  if (pthread_attr_init(&attr) == 0) {
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
  }
  const std::size_t size = WorkerStackSize(std::getenv("OMP_STACKSIZE"), std::getenv("GOMP_STACKSIZE"), default_size);
  return StackMappingBytes(size, guard);
}

std::string TeamMemoryProblem(int threads) {
  if (threads <= 1) return "";
  const double stack = WorkerStackBytes();
  // A stack is mapped whole, and written only as deep as the thread goes.
  MemoryNeed need;
  need.mapped = (threads - 1) * stack;
  need.touched = (threads - 1) * std::min(stack, 64.0 * 1024.0);
  const MemoryShortfall shortfall = FindMemoryShortfall(need, ReadMemoryFigures());
  if (shortfall.kind == MemoryLimitKind::kUnknown) return "";
  // This check comes first; the grid's, once the data set has been read,
  // adds the analysis to the stacks, and a limit raised only to this figure
  // is met there.
  std::string text;
  IO::Sprintf(text,
              "Not enough memory to start %d threads: %s; the analysis will need more once the data set has been "
              "read.\n",
              threads, ShortfallText(shortfall).c_str());
  return text;
}
