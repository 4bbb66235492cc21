#include "base/FileCopy.h"

#include <cstdio>

namespace IO {

int copyFile(const char* from, const char* to) {
  FILE* in = std::fopen(from, "rb");
  if (!in) return -4;
  FILE* out = std::fopen(to, "wb");
  if (!out) {
    std::fclose(in);
    return -3;
  }
  char buf[65536];
  int result = 0;
  for (;;) {
    size_t n = std::fread(buf, 1, sizeof buf, in);
    if (n > 0 && std::fwrite(buf, 1, n, out) != n) {
      result = -5;
      break;
    }
    if (n < sizeof buf) {
      if (std::ferror(in)) result = -5;
      break;
    }
  }
  std::fclose(in);
  // A target that cannot be written to the end is no copy.
  if (std::fclose(out) != 0 && result == 0) result = -5;
  return result;
}

}  // namespace IO
