// The residual histogram ("_eps.raw"): per bin of the normalised residuals
// of the single reflections its centre and its count.

#include <cstdio>

#include "base/IO.h"
#include "mem/MEMData3D.h"
#include "mem/results/ResultWriters.h"

std::string WriteResidualHistogram(const MEMData3D& d, const std::string& path) {
  ReplacingFile file(path);
  FILE* f = OpenResultFile(file, path);
  if (f == nullptr) return file.Failure();
  // Consecutive (bin, count) pairs; a bin b holds the residuals that round
  // to b / 10.
  for (std::size_t i = 0; i + 1 < d.histogram_.size(); i += 2)
    std::fprintf(f, "%.1f, %d\n", d.histogram_[i] / 10.0, d.histogram_[i + 1]);
  return CommitResultFile(file, path);
}
