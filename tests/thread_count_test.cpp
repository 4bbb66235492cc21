// The thread count that fits a run's size: small runs take fewer threads,
// never fewer than one, never more than the runtime offers.

#include <gtest/gtest.h>

#include <cmath>

#include "mem/engine/ThreadCount.h"

namespace {

TEST(ThreadCount, FollowsTheWorkOfACycle) {
  struct Case {
    int available;
    double work;
    int want;
  };
  const Case cases[] = {
      {8, 0.0, 1},                        // nothing to do
      {8, NAN, 1},                        // not a number: the safe choice
      {8, 1728.0, 1},                     // 12^3 grid
      {8, 2.0 * kWorkPerThread - 1, 1},   // just below two threads' worth
      {8, 2.0 * kWorkPerThread, 2},
      {8, 48.0 * 60 * 54, 8},             // 155520 points: every thread
      {8, 128.0 * 128 * 128, 8},
      {3, 1e12, 3},                       // never more than offered
      {1, 1e12, 1},
      {0, 1e12, 1},                       // a runtime that reports none
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.want, FittedThreadCount(c.available, c.work)) << c.available << " threads, work " << c.work;
}

TEST(ThreadCount, WorkCountsGridPointsOrTableElements) {
  EXPECT_EQ(13824.0, CycleWork(true, 13824, 13824, 300, 1));
  // Direct summation: voxels x entries, twice for acentric groups.
  EXPECT_EQ(1649.0 * 100 * 2, CycleWork(false, 262144, 1649, 100, 1));
  EXPECT_EQ(1649.0 * 100, CycleWork(false, 262144, 1649, 100, 2));
}

}  // namespace
