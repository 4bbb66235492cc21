// Memory that is not there: what limits this process, and that a failed
// allocation inside a parallel region reaches the caller as std::bad_alloc
// instead of ending the process.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "base/IO.h"
#include "base/MemoryLimit.h"
#include "fourier_fixture.h"
#include "mem/MEMData3D.h"
#include "mem/engine/ParallelSlices.h"
#include "mem_model.h"
#include "sanitizer_build.h"
#include "test_files.h"

namespace {

constexpr double GB = 1e9;

// ------------------------------------------------------ the smallest limit

TEST(MemoryLimit, TheSmallestLimitHoldsAndIsNamed) {
  struct Case {
    const char* name;
    MemoryFigures f;
    MemoryLimit want;
  } cases[] = {
      {"nothing set: the machine", {25 * GB, -1, 0.3 * GB, -1, 0.2 * GB, -1}, {25 * GB, MemoryLimitKind::kPhysical}},
      // The address-space limit covers every mapping the process holds.
      {"ulimit -v", {25 * GB, 1.5 * GB, 0.4 * GB, -1, 0.2 * GB, -1}, {1.1 * GB, MemoryLimitKind::kAddressSpace}},
      {"ulimit -d", {25 * GB, 8 * GB, 0.4 * GB, 2 * GB, 0.5 * GB, -1}, {1.5 * GB, MemoryLimitKind::kDataSize}},
      {"control group", {25 * GB, 8 * GB, 0.4 * GB, -1, 0.2 * GB, 4 * GB}, {4 * GB, MemoryLimitKind::kControlGroup}},
      {"limit above the machine", {25 * GB, 64 * GB, 0.4 * GB, -1, 0, 30 * GB}, {25 * GB, MemoryLimitKind::kPhysical}},
      {"limit used up", {25 * GB, 0.3 * GB, 0.4 * GB, -1, 0, -1}, {0.0, MemoryLimitKind::kAddressSpace}},
      {"machine unknown", {-1, -1, 0, -1, 0, 3 * GB}, {3 * GB, MemoryLimitKind::kControlGroup}},
      {"nothing known", {-1, -1, 0, -1, 0, -1}, {0.0, MemoryLimitKind::kUnknown}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MemoryLimit got = SmallestMemoryLimit(c.f);
    EXPECT_EQ(got.kind, c.want.kind);
    if (c.want.kind != MemoryLimitKind::kUnknown) {
      EXPECT_NEAR(got.bytes, c.want.bytes, 1.0);
    }
  }
}

// The machine's figure is what the kernel can still give: the memory it
// reports available (free, and caches it can drop) and the free swap, not
// the installed total, which a run would only get after others had been
// killed.
TEST(MemoryLimit, MachineMemoryIsWhatIsAvailable) {
  struct Case {
    const char* meminfo;
    double want;
  } cases[] = {
      {"MemTotal:       24682120 kB\nMemFree:        22222692 kB\nMemAvailable:   23321852 kB\n"
       "SwapTotal:             0 kB\nSwapFree:              0 kB\n",
       23321852 * 1024.0},
      {"MemTotal: 8000000 kB\nMemAvailable: 1000000 kB\nSwapFree: 2000000 kB\n", 3000000 * 1024.0},
      {"MemTotal: 8000000 kB\nMemFree: 1000000 kB\n", -1.0},  // an old kernel: the installed total decides
      {"", -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meminfo);
    EXPECT_DOUBLE_EQ(AvailableMemoryBytes(c.meminfo), c.want);
  }
}

// The group's limit is the smallest along its path, in either version of
// the cgroup file system; "max", a version-1 "no limit" and a folder that is
// not there (a path seen from inside a container) limit nothing.
TEST(MemoryLimit, ControlGroupLimitAlongThePath) {
  const std::string root = test_files::MakeTempDir("korvane_cgroup");
  ASSERT_FALSE(root.empty());
  auto put = [&root](const std::string& dir, const std::string& file, const std::string& value) {
    ASSERT_EQ(std::system(("mkdir -p '" + root + dir + "'").c_str()), 0);
    test_files::WriteFile(root + dir + "/" + file, value + "\n");
  };
  put("/user.slice", "memory.max", "max");
  put("/user.slice/run", "memory.max", "3000000000");
  put("/user.slice/run/job", "memory.max", "max");
  put("/wide", "memory.max", "max");
  put("/memory/box", "memory.limit_in_bytes", "9223372036854771712");
  put("/memory/box/inner", "memory.limit_in_bytes", "2000000000");
  put("/memory", "memory.limit_in_bytes", "9223372036854771712");
  put("/unified/app", "memory.max", "1500000000");
  struct Case {
    const char* cgroups;
    double want;
  } cases[] = {
      {"0::/user.slice/run/job\n", 3e9},   // an ancestor's limit
      {"0::/wide\n", -1.0},                // "max" all along
      {"0::/\n", -1.0},
      {"0::/gone/elsewhere\n", -1.0},      // not under this root
      {"4:memory:/box/inner\n0::/\n", 2e9},
      {"4:cpu,memory:/box\n", -1.0},       // version 1 without a limit
      {"3:cpuset:/box/inner\n", -1.0},     // no memory controller
      {"4:memory:/box/inner\n0::/app\n", 1.5e9},  // beside version 1, under "unified"
      {"", -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cgroups);
    const double got = ControlGroupMemoryLimit(c.cgroups, root);
    if (c.want < 0.0)
      EXPECT_LT(got, 0.0);
    else
      EXPECT_EQ(got, c.want);
  }
  test_files::RemoveDir(root);
}

// ------------------------------------------- failures in parallel regions

// A slice whose work throws does not end the process: the other slices
// finish, and the exception reaches the caller after the region.
TEST(ForEachSliceDeathTest, AFailedSliceReachesTheCaller) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = []() {
    std::atomic<int> done{0};
    try {
      ForEachSlice(4, [&done](int t) {
        if (t == 1 || t == 3) throw std::bad_alloc();
        ++done;
      });
    } catch (const std::bad_alloc&) {
      std::_Exit(done == 2 ? 0 : 3);
    }
    std::_Exit(2);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

// The slices are filled in a parallel region: memory that is not there for
// them ends in std::bad_alloc for the caller (which the program reports),
// not in the runtime's end of the process.
TEST(MakeSlicesDeathTest, SlicesThatDoNotFitThrow) {
  if (sanitizer_build::kSanitized) GTEST_SKIP() << sanitizer_build::kNoAddressSpaceLimit;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = []() {
    IO::Printf = fx::NoPrintHook;
    mem_model::ModelSetup s = mem_model::P1TwoAtoms();
    for (int& g : s.grid) g = 128;
    s.max_reflections = 8;
    MEMData3D d;
    if (!mem_model::Build(d, s)) std::_Exit(4);
    d.SetThreadCount(2);
    d.transform_choice_ = 2;  // direct summation: nothing is allocated before the region
    MEMData3D::VoxelMap voxels;
    d.MapAsymmetricUnit(voxels);
    d.ChooseTransform();
    // No address space beyond what the process holds now.
    const std::string status = test_files::ReadFile("/proc/self/status");
    const std::size_t at = status.find("VmSize:");
    if (at == std::string::npos) std::_Exit(5);
    const rlim_t held = std::strtoull(status.c_str() + at + 7, nullptr, 10) * 1024;
    const rlimit limit{held, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(6);
    try {
      d.MakeSlices(voxels);
    } catch (const std::bad_alloc&) {
      std::_Exit(0);
    }
    std::_Exit(2);  // everything fitted: the test proves nothing
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
