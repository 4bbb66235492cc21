#include "base/FileCopy.h"

#include <cstdio>
#include <vector>

namespace IO {

int copyFile(const char* from, const char* to) {
  // On the heap: a buffer of this size on the stack would not fit into a
  // small stack limit. Taken before any file is open, so that a failed
  // allocation leaves none open.
  std::vector<char> buf(64 * 1024);
  FILE* in = std::fopen(from, "rb");
  if (!in) return -4;
  FILE* out = std::fopen(to, "wb");
  if (!out) {
    std::fclose(in);
    return -3;
  }
  int result = 0;
  for (;;) {
    size_t n = std::fread(buf.data(), 1, buf.size(), in);
    if (n > 0 && std::fwrite(buf.data(), 1, n, out) != n) {
      result = -5;
      break;
    }
    if (n < buf.size()) {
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
