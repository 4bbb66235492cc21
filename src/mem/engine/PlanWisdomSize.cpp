#include "mem/engine/PlanWisdomSize.h"

namespace {

// FFTW keeps one wisdom entry for each step of the plans it chose, its
// thread splits and their chunks among them. Measured over some 70 grids
// (8^3 to 256^3, flat boxes, primes to 199) on 1 to 64 threads, the entries
// an axis adds depend on what its length is: one codelet, a product of
// small factors (a split with its pieces, loops and buffers), or a length
// with a prime factor of 17 or more (a nested transform of p - 1 points, or
// a direct one). Threads add a split step and its own copies of the steps
// below, up to twice as many entries in all, and no more on more threads.
// Every measured size, alone or added beside other grids' plans, was at
// least a fifth below this count.
int AxisEntries(int n) {
  if (n <= 16 || n == 20 || n == 25 || n == 32 || n == 64) return 8;
  int rest = n;
  for (int p = 2; p * p <= rest; ++p)
    while (rest % p == 0) {
      if (p >= 17) return 28;
      rest /= p;
    }
  return rest >= 17 ? 28 : 20;
}

// The header line with its version and fingerprint, and the last line
// (71 bytes), with room for a longer version text.
constexpr std::size_t kFrameBytes = 80;
// The longest entry line (a solver name of 36 characters, its flags and
// fingerprint), 107 bytes with its newline.
constexpr std::size_t kEntryBytes = 110;

}  // namespace

std::size_t GridWisdomBytes(const int grid[3], int threads) {
  int entries = 8 + AxisEntries(grid[0]) + AxisEntries(grid[1]) + AxisEntries(grid[2]);
  if (threads >= 2) entries *= 2;
  return kFrameBytes + kEntryBytes * static_cast<std::size_t>(entries);
}
