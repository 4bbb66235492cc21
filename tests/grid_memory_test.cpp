// The memory a run of a grid needs, against what the run was measured to
// take, and the message that refuses a grid that does not fit.

#include <gtest/gtest.h>

#include <string>

#include "mem/engine/GridMemory.h"

namespace {

constexpr double GB = 1e9;
constexpr double MB = 1e6;

// The estimate against the peaks measured once per case with the program
// (P 1 256^3, two threads; eight reflections give the FFT, two direct
// summation; 17 December 2026): the process held 20.2 MB resident and
// 36.1 MB mapped at the memory check, and the estimate adds the run's need
// to that. It must never be below the peak (VmHWM resident, VmPeak mapped:
// a run that passes would be killed or fail) and at most a tenth above it
// (a run that fits would be refused). Measured with plans kept from an earlier run and without:
// the same peaks.
TEST(GridMemory, EstimateLiesBetweenThePeakAndATenthAboveIt) {
  const int grid[3] = {256, 256, 256};
  constexpr double kHeldResident = 20.2 * MB, kHeldMapped = 36.1 * MB;
  struct Case {
    const char* what;
    int reflections;
    int channels;
    int work_vectors;  // 0 ZSPA, 2 Cambridge (and ZSPA then Cambridge), 16 L-BFGS
    double hwm, peak;  // measured, GB
  } cases[] = {
      {"ZSPA, FFT", 8, 1, 0, 1.0938, 1.1099},
      {"L-BFGS, FFT", 8, 1, 16, 3.1780, 3.1923},
      {"Cambridge, FFT", 8, 1, 2, 1.2990, 1.3132},
      {"ZSPA then Cambridge, FFT", 8, 1, 2, 1.2990, 1.3133},
      {"ZSPA, FFT, two channels", 8, 2, 0, 1.4964, 1.5126},
      {"L-BFGS, FFT, two channels", 8, 2, 16, 5.7283, 5.7427},
      {"Cambridge, FFT, two channels", 8, 2, 2, 1.9701, 1.9844},
      {"ZSPA then Cambridge, FFT, two channels", 8, 2, 2, 1.9699, 1.9843},
      {"ZSPA, direct", 2, 1, 0, 1.6307, 1.6469},
      {"L-BFGS, direct", 2, 1, 16, 3.4426, 3.4589},
      {"Cambridge, direct", 2, 1, 2, 1.6306, 1.6469},
      {"ZSPA then Cambridge, direct", 2, 1, 2, 1.6307, 1.6469},
      {"ZSPA, direct, two channels", 2, 2, 0, 2.0336, 2.0495},
      {"L-BFGS, direct, two channels", 2, 2, 16, 5.9932, 6.0092},
      {"Cambridge, direct, two channels", 2, 2, 2, 2.2348, 2.2509},
      {"ZSPA then Cambridge, direct, two channels", 2, 2, 2, 2.2348, 2.2509},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GridMemoryUse use;
    use.fft = c.reflections > 2;
    use.nlist = use.nderiv = use.nobs = c.reflections;
    use.channels = c.channels;
    use.work_vectors = c.work_vectors;
    use.threads = 2;
    const MemoryNeed need = GridMemoryNeed(grid, use);
    const double resident = kHeldResident + need.touched, mapped = kHeldMapped + need.mapped;
    EXPECT_GE(resident, c.hwm * GB);
    EXPECT_LE(resident, 1.1 * c.hwm * GB);
    EXPECT_GE(mapped, c.peak * GB);
    EXPECT_LE(mapped, 1.1 * c.peak * GB);
  }
}

// The need is held against each limit, and the message says which limit
// refused it, with the process's totals. A P 1 512^3 L-BFGS run (about 25
// GB) does not start on a 25 GB machine, where ZSPA (about 9 GB) does.
TEST(GridMemory, ProblemNamesTheLimit) {
  const int grid[3] = {512, 512, 512};
  GridMemoryUse zspa;
  zspa.nlist = zspa.nderiv = zspa.nobs = 8;
  GridMemoryUse lbfgs = zspa;
  lbfgs.work_vectors = 16;
  const ProcessMemory held{20 * MB, 40 * MB, 25 * MB};
  const std::string head = "The grid (512 X 512 X 512) does not fit into memory:\n  it needs at least ";
  struct Case {
    const GridMemoryUse* use;
    MemoryFigures figures;
    const char* want;  // after the head; "" for no problem
  } cases[] = {
      {&zspa, {25 * GB, -1, -1, -1, held}, ""},
      {&lbfgs, {25 * GB, -1, -1, -1, held}, "25.3 GB, the machine has 25.0 GB available.\n"},
      {&lbfgs, {30 * GB, -1, -1, -1, held}, ""},
      {&zspa, {25 * GB, 1.4 * GB, -1, -1, held}, "8.7 GB, this process may use 1.4 GB (address-space limit).\n"},
      {&zspa, {25 * GB, -1, 2 * GB, -1, held}, "8.7 GB, this process may use 2.0 GB (data-size limit).\n"},
      {&zspa, {25 * GB, -1, -1, 8 * GB, held},
       "8.62 GB, this process may use 8.02 GB (memory limit of its control group).\n"},
      {&lbfgs, {-1, -1, -1, -1, held}, ""},  // nothing known: the allocations decide
  };
  for (const Case& c : cases) {
    const std::string problem = GridMemoryProblem(grid, GridMemoryNeed(grid, *c.use), c.figures);
    if (std::string(c.want).empty())
      EXPECT_EQ(problem, "");
    else
      EXPECT_EQ(problem, head + c.want);
  }
}

}  // namespace
