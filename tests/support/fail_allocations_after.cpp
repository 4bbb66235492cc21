// Loaded into a run with LD_PRELOAD, it stands in for memory that runs out
// while the run goes on: once the file that KORVANE_FAIL_AFTER names exists
// (the run's report, say), every allocation of KORVANE_FAIL_FROM bytes or
// more (4096 when that is not set) fails, on every thread, as it would at a
// limit lowered then. The C library's own entry points serve the rest.

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

std::atomic<bool> g_failing{false};

std::size_t Least() {
  const char* from = std::getenv("KORVANE_FAIL_FROM");
  return from != nullptr ? std::strtoul(from, nullptr, 10) : 4096;
}

// Only the allocations that would fail look for the file, which does not
// go away once it is there.
bool FailsHere(std::size_t size) {
  if (size < Least()) return false;
  if (g_failing.load()) return true;
  const char* after = std::getenv("KORVANE_FAIL_AFTER");
  if (after == nullptr || access(after, F_OK) != 0) return false;
  g_failing.store(true);
  return true;
}

}  // namespace

extern "C" void* malloc(std::size_t size) {
  if (FailsHere(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size) {
  if (size != 0 && count > static_cast<std::size_t>(-1) / size) return __libc_calloc(count, size);
  if (FailsHere(count * size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_calloc(count, size);
}

extern "C" void* realloc(void* p, std::size_t size) {
  if (FailsHere(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_realloc(p, size);
}

extern "C" void* memalign(std::size_t alignment, std::size_t size) {
  if (FailsHere(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_memalign(alignment, size);
}

extern "C" int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  if (FailsHere(size)) return ENOMEM;
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *result = p;
  return 0;
}

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) {
  if (FailsHere(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_memalign(alignment, size);
}
