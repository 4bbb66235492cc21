// The thread count that fits a run's size: small runs take fewer threads,
// never fewer than one, never more than the runtime offers. The user's count,
// OMP_NUM_THREADS, read as the runtime reads it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "mem/engine/ThreadCount.h"
#include "mem/engine/ThreadVariable.h"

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

TEST(ThreadCountVariable, ReadsTheValuesTheRuntimeReads) {
  using Counts = std::vector<unsigned long>;
  struct Case {
    const char* value;
    Counts want;  // empty: no thread count
  } cases[] = {
      {"4", {4}},
      {" 4\t", {4}},
      {"+4", {4}},  // the runtime's reading (strtoul) takes the sign
      {"4,2", {4, 2}},
      {"4 , 2 ", {4, 2}},
      {"100000", {100000}},
      {nullptr, {}},
      {"", {}},
      {"  ", {}},
      {"0", {}},
      {"-1", {}},
      {"abc", {}},
      {"2x", {}},
      {"0x10", {}},
      {"4,", {}},
      {"4,0", {}},
      {",4", {}},
      {"4 2", {}},
      {"99999999999999999999", {}},  // out of range
      {"9223372036854775808", {}},   // above the largest signed count
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, ThreadCountList(c.value)) << (c.value ? c.value : "(not set)");
}

// The variable as the process and any process it starts find it afterwards,
// and the line that says what became of it.
TEST(ThreadCountVariable, IgnoresNoCountAndLowersTooManyThreads) {
  const char* saved = std::getenv("OMP_NUM_THREADS");
  const std::string before = saved ? saved : "";
  const std::string bound = std::to_string(ThreadCountBound());
  ASSERT_GE(ThreadCountBound(), 1024);
  const std::string kNotSet = "(not set)";
  struct Case {
    const char* value;
    std::string after;
    std::string line;
  } cases[] = {
      {"3", "3", ""},
      {"4,2", "4,2", ""},
      {"abc", kNotSet, "OMP_NUM_THREADS=abc is not a thread count; it is ignored.\n"},
      {"", kNotSet, "OMP_NUM_THREADS= is not a thread count; it is ignored.\n"},
      {bound.c_str(), bound, ""},
      {"100000", bound, "OMP_NUM_THREADS=100000 is more threads than a run can use; it is lowered to " + bound + ".\n"},
      {"100000,2", bound + ",2",
       "OMP_NUM_THREADS=100000,2 is more threads than a run can use; it is lowered to " + bound + ",2.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    setenv("OMP_NUM_THREADS", c.value, 1);
    EXPECT_EQ(c.line, SettleThreadCountVariable());
    const char* now = std::getenv("OMP_NUM_THREADS");
    EXPECT_EQ(c.after, now ? std::string(now) : kNotSet);
    EXPECT_EQ(c.after != kNotSet, ThreadCountGiven());
  }
  if (saved != nullptr) {
    setenv("OMP_NUM_THREADS", before.c_str(), 1);
  } else {
    unsetenv("OMP_NUM_THREADS");
  }
}

}  // namespace
