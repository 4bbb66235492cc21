// The residual histogram ("_eps.raw"): per bin of the normalised residuals
// of the single reflections its centre and its count.

#include <cstdio>

#include "base/IO.h"
#include "mem/MEMData3D.h"
#include "mem/results/ResultWriters.h"

int WriteResidualHistogram(const MEMData3D& d, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    IO::PrintError("Failed to write %s\n", path.c_str());
    return 1;
  }
  // Consecutive (bin, count) pairs; a bin b holds the residuals that round
  // to b / 10.
  for (std::size_t i = 0; i + 1 < d.histogram_.size(); i += 2)
    std::fprintf(f, "%.1f, %d\n", d.histogram_[i] / 10.0, d.histogram_[i + 1]);
  return CloseResultFile(f, path) ? 0 : 1;
}
