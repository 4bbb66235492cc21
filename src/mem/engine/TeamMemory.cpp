// The memory of the thread team (see TeamMemory.h).

#include "mem/engine/TeamMemory.h"

#include <pthread.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "base/IO.h"
#include "base/MemoryLimit.h"

double StackSizeValue(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  const std::size_t digits = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  if (i == digits) return -1.0;
  const double number = std::strtod(text.substr(digits, i - digits).c_str(), nullptr);
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  double unit = 1024.0;
  if (i < text.size()) {
    switch (std::toupper(static_cast<unsigned char>(text[i]))) {
      case 'B': unit = 1.0; break;
      case 'K': unit = 1024.0; break;
      case 'M': unit = 1024.0 * 1024.0; break;
      case 'G': unit = 1024.0 * 1024.0 * 1024.0; break;
      default: return -1.0;
    }
    ++i;
  }
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  return i == text.size() ? number * unit : -1.0;
}

double WorkerStackBytes() {
  const double page = static_cast<double>(sysconf(_SC_PAGESIZE));
  // The runtime reads the two variables in this order.
  for (const char* name : {"OMP_STACKSIZE", "GOMP_STACKSIZE"}) {
    const char* value = std::getenv(name);
    if (value == nullptr) continue;
    const double bytes = StackSizeValue(value);
    if (bytes > 0.0) return bytes + page;
  }
  std::size_t size = 8u << 20;
  pthread_attr_t attr;
  if (pthread_getattr_default_np(&attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  return static_cast<double>(size) + page;
}

std::string TeamMemoryProblem(int threads) {
  if (threads <= 1) return "";
  const double stacks = (threads - 1) * WorkerStackBytes();
  // A stack is mapped whole, and written only as deep as the thread goes.
  MemoryNeed need;
  need.mapped = stacks;
  need.touched = (threads - 1) * 64.0 * 1024.0;
  const MemoryShortfall shortfall = FindMemoryShortfall(need, ReadMemoryFigures());
  if (shortfall.kind == MemoryLimitKind::kUnknown) return "";
  std::string text;
  IO::Sprintf(text, "Not enough memory to start %d threads: %s.\n", threads, ShortfallText(shortfall).c_str());
  return text;
}
