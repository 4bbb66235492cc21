// The memory of a run of a grid, from the check on (see GridMemory.h).

#include "mem/engine/GridMemory.h"

#include <algorithm>
#include <cmath>

#include "base/AllocationFailure.h"
#include "base/IO.h"

namespace {

// Bytes of one term of the FFT's derivative spreading (grid element, list
// entry and a complex factor).
constexpr double kSpreadTerm = 24.0;

// The FFT kit's own memory: the two plans of a grid (its planner's tables,
// about 2 MB whatever the grid), and the buffers each thread takes while a
// transform runs (below 1 MB); and the small arrays of the run (the slices'
// objects and partial sums, the minimiser's scalars, the root searches).
constexpr double kPlans = 3e6;
constexpr double kTransformBuffers = 1e6;
constexpr double kSmallArrays = 1e6;

}  // namespace

MemoryNeed GridMemoryNeed(const int* grid, const GridMemoryUse& use) {
  const double n = static_cast<double>(grid[0]) * grid[1] * grid[2];
  const int nsym = use.nsym > 0 ? use.nsym : 1;
  const double a = use.nasym > 0 ? static_cast<double>(use.nasym) : std::ceil(n / nsym);
  const double ch = use.channels > 1 ? 2.0 : 1.0;
  // Per voxel of a slice: multiplicity (int), the grid index where the
  // voxels are not the grid in order (int, more than one operator), prior,
  // current, trial, total and dC/drho (doubles); a negative channel adds its
  // prior, current and trial densities.
  const double slices = a * (4.0 + (nsym > 1 ? 4.0 : 0.0) + 5.0 * 8.0 + (ch > 1.0 ? 3.0 * 8.0 : 0.0));
  // Beside the slices for the whole run: the direct-summation tables (a
  // cosine, and a sine, per voxel and list entry), or the FFT's gather
  // pointer per grid point (where the voxels are not the grid) and its
  // spreading terms, at most one per operator and entry.
  const double spread = use.fft ? kSpreadTerm * static_cast<double>(use.nderiv) * nsym : 0.0;
  const double beside = use.fft ? (a < n ? n * 8.0 : 0.0) + spread
                                : a * static_cast<double>(use.nlist) * 8.0 * (use.acentric ? 2.0 : 1.0);
  // The set-up's map of every grid point to its voxel (int) and the voxels'
  // coordinates and multiplicities (4 ints) are released once the slices
  // are filled. Then the spreading terms are formed (the list, its sorting
  // buffer and the slices' shares), and after them the transform arrays
  // are taken: the real grid and the one half-complex array that both
  // transforms share.
  const double setup = n * 4.0 + a * 16.0;
  const double forming = use.fft ? 3.0 * spread : 0.0;
  const double half = static_cast<double>(grid[0] / 2 + 1) * grid[1] * grid[2];
  const double transform = use.fft ? n * 8.0 + half * 16.0 : 0.0;
  // The analysis adds the algorithm's vectors and the constraints'
  // gradients (eight orders, two parts, per observation); a densities file
  // read for the start or the prior holds its values and indices while it
  // is read.
  const double work = a * ch * 8.0 * use.work_vectors + 8.0 * 2.0 * 8.0 * static_cast<double>(use.nobs);
  const double densities_file = use.densities_files > 0 ? a * (4.0 + 4.0 * ch) : 0.0;
  const double fft_kit = use.fft ? kPlans + kTransformBuffers * std::max(use.threads, 1) : 0.0;
  const double run = transform + fft_kit + std::max(work, densities_file);
  MemoryNeed need;
  need.touched = slices + beside + kSmallArrays + std::max({setup, forming, run});
  need.mapped = need.touched;
  return need;
}

std::string GridMemoryProblem(const int* grid, const MemoryNeed& need, const MemoryFigures& figures) {
  const MemoryShortfall shortfall = FindMemoryShortfall(need, figures);
  if (shortfall.kind == MemoryLimitKind::kUnknown) {
    NotePlannedPeak(figures.held, need);
    return "";
  }
  std::string text;
  IO::Sprintf(text, "The grid (%d X %d X %d) does not fit into memory:\n  %s.\n", grid[0], grid[1], grid[2],
              ShortfallText(shortfall).c_str());
  return text;
}
