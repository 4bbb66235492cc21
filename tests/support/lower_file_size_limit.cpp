// Loaded into a run with LD_PRELOAD, it lowers the limit on the size of a
// file (RLIMIT_FSIZE) to KORVANE_TEST_FILE_SIZE bytes when the run opens the
// first file it writes (its first fdopen; the checks before the analysis
// open none): a disk that fills while the run goes on, after those checks
// have found room for its results.

#include <dlfcn.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

extern "C" FILE* fdopen(int fd, const char* mode) {
  using Fdopen = FILE* (*)(int, const char*);
  static const Fdopen real = reinterpret_cast<Fdopen>(dlsym(RTLD_NEXT, "fdopen"));
  // Files are opened from one thread at a time.
  static bool lowered = false;
  const char* bytes = std::getenv("KORVANE_TEST_FILE_SIZE");
  if (!lowered && bytes != nullptr) {
    lowered = true;
    const rlim_t n = std::strtoull(bytes, nullptr, 10);
    const rlimit limit{n, n};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  return real(fd, mode);
}
