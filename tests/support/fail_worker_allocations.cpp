// Loaded into a run with LD_PRELOAD, it stands in for memory that runs out
// on the worker threads alone: every allocation of 1 MB or more that a
// thread other than the main one makes fails, as it would at a limit. The
// C library's own entry points serve the rest.

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

bool FailsHere(std::size_t size) {
  return size >= (std::size_t{1} << 20) && syscall(SYS_gettid) != getpid();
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
