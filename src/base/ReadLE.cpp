#include "base/ReadLE.h"

#include <algorithm>

size_t fread_LE(void* buf, size_t size, size_t count, FILE* f) {
  size_t n = std::fread(buf, size, count, f);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  // The files are little-endian: turn each item round on a big-endian processor.
  unsigned char* p = static_cast<unsigned char*>(buf);
  for (size_t i = 0; i < n; ++i) std::reverse(p + i * size, p + (i + 1) * size);
#endif
  return n;
}
