// The room the plan cache takes, looked at before the plans are measured:
// the cache's own file system and the limit on a file's size, and the result
// files that the run writes after the plans on the same file system, which
// the cache leaves the room they need. A cache that cannot be written so
// costs the run its measuring: the plans are estimated, with one line that
// says why in figures. Cases that mount a file system need root and are
// skipped without it.

#include <fftw3.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <csignal>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mem/engine/FFTPlans.h"
#include "mem/engine/PlanWisdomSize.h"
#include "test_files.h"
#include "tmpfs_mount.h"

namespace {

using tmpfs_mount::kPage;
using tmpfs_mount::Tmpfs;

// Plans a small grid with the cache in `cache`, the result files `later`
// after it; the line the planning printed ("" when the plans were measured
// and kept).
std::string PlanWithCache(const std::string& cache, const std::vector<PlannedFile>& later) {
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  const int grid[3] = {8, 8, 8};
  double* real = static_cast<double*>(fftw_malloc(sizeof(double) * 512));
  fftw_complex* cplx = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * 5 * 64));
  std::string note;
  GridPlans plans = PlanGridTransforms(grid, real, cplx, note, later);
  EXPECT_NE(plans.r2c, nullptr);
  fftw_destroy_plan(plans.r2c);
  fftw_destroy_plan(plans.c2r);
  fftw_free(real);
  fftw_free(cplx);
  return note;
}

class PlanCacheRoom : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_files::MakeTempDir("korvane_plan_room");
    ASSERT_FALSE(dir_.empty());
    fftw_init_threads();
    fftw_plan_with_nthreads(1);
  }
  void TearDown() override {
    fs_.Unmount();
    test_files::RemoveDir(dir_);
  }
  // Mounts a file system of `pages` and fills it to `free` blocks.
  std::string Mount(unsigned long long pages, unsigned long long free) {
    const std::string why = fs_.Mount(dir_, pages);
    if (!why.empty()) return why;
    struct statvfs st {};
    if (statvfs(fs_.Dir().c_str(), &st) != 0 || st.f_bavail < free) return "cannot fill the file system";
    test_files::WriteFile(fs_.Dir() + "/fill", std::string((st.f_bavail - free) * kPage, 'x'));
    return "";
  }

  std::string dir_;
  Tmpfs fs_;
};

const char kEstimated[] = "FFT plans estimated, not measured: the plan cache ";

// Some room, not enough: the line says what there is, not "No space left on
// device".
TEST_F(PlanCacheRoom, TooLittleRoomIsSaidInFigures) {
  const std::string why = Mount(16, 1);
  if (!why.empty()) GTEST_SKIP() << why;
  // Plans on two threads take more than the one block left.
  fftw_plan_with_nthreads(2);
  const std::string note = PlanWithCache(fs_.Dir(), {});
  EXPECT_EQ(note.rfind(kEstimated, 0), 0u) << note;
  EXPECT_NE(note.find(" cannot be written (it needs "), std::string::npos) << note;
  EXPECT_NE(note.find(" KB, its file system has 4 KB free).\n"), std::string::npos) << note;
}

// The result files share the cache's file system: with room for them alone
// the plans are estimated, and the results keep their room; with room for
// both the plans are measured and kept.
TEST_F(PlanCacheRoom, ResultsOnItsFileSystemKeepTheirRoom) {
  const std::string why = Mount(64, 40);
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string result = fs_.Dir() + "/x.pgrid";
  const std::string note = PlanWithCache(fs_.Dir(), {{result, 40 * kPage - 100}});
  EXPECT_EQ(note.rfind(kEstimated, 0), 0u) << note;
  EXPECT_NE(note.find(" cannot be written (the result file " + result + " would not fit beside it: it needs "),
            std::string::npos)
      << note;
  EXPECT_EQ(PlanWithCache(fs_.Dir(), {{result, 20 * kPage}}), "");
}

// A cache larger than a file may be is found before the measuring too.
TEST_F(PlanCacheRoom, FileSizeLimit) {
  const std::string cache = dir_ + "/cache";
  struct rlimit old {};
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
  const struct rlimit small {1024, old.rlim_max};
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  // Should a write pass the limit all the same, it fails; the signal would
  // end the test.
  signal(SIGXFSZ, SIG_IGN);
  const std::string note = PlanWithCache(cache, {});
  signal(SIGXFSZ, SIG_DFL);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &old));
  EXPECT_EQ(note.rfind(kEstimated, 0), 0u) << note;
  EXPECT_NE(note.find(" cannot be written (it may need up to "), std::string::npos) << note;
  EXPECT_NE(note.find(" KB, the file-size limit (ulimit -f) is 1 KB).\n"), std::string::npos) << note;
}

// The room counted for a grid's plans against what measuring them adds to
// the wisdom here: axes of one codelet, of small factors and with a prime
// of 17 or more, on one thread and on several.
TEST(PlanWisdomSize, CoversTheMeasuredPlans) {
  fftw_init_threads();
  const int grids[][3] = {{8, 8, 8}, {7, 11, 13}, {48, 48, 48}, {34, 34, 34}, {16, 256, 16}, {30, 64, 97}};
  for (const auto& g : grids) {
    const std::size_t n = static_cast<std::size_t>(g[0]) * g[1] * g[2];
    double* real = static_cast<double*>(fftw_malloc(sizeof(double) * n));
    fftw_complex* cplx = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * (g[0] / 2 + 1) * g[1] * g[2]));
    for (const int threads : {1, 2, 3}) {
      SCOPED_TRACE(std::to_string(g[0]) + " x " + std::to_string(g[1]) + " x " + std::to_string(g[2]) + " on " +
                   std::to_string(threads) + " threads");
      fftw_forget_wisdom();
      fftw_plan_with_nthreads(threads);
      fftw_plan r2c = fftw_plan_dft_r2c_3d(g[2], g[1], g[0], real, cplx, FFTW_MEASURE);
      fftw_plan c2r = fftw_plan_dft_c2r_3d(g[2], g[1], g[0], cplx, real, FFTW_MEASURE);
      char* wisdom = fftw_export_wisdom_to_string();
      EXPECT_LE(std::strlen(wisdom), GridWisdomBytes(g, threads));
      std::free(wisdom);
      fftw_destroy_plan(r2c);
      fftw_destroy_plan(c2r);
    }
    fftw_free(real);
    fftw_free(cplx);
  }
  fftw_forget_wisdom();
}

}  // namespace
