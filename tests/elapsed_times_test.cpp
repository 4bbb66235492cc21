// The elapsed-time report that ends a completed run.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mem/results/ElapsedTimes.h"

namespace {

// Runs PrintElapsedTimes with stdout redirected and returns the printed text. The flush moves
// output still in the stdio buffer into the capture before it is read back.
std::string Report(long prep_ms, long mem_ms) {
  testing::internal::CaptureStdout();
  PrintElapsedTimes(prep_ms, mem_ms);
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// The bracket takes 3600 s as 1 h and 120 s as 2 m, then cuts the remaining 5.5 s to 5.
TEST(ElapsedTimes, SplitsTheTotalIntoHoursMinutesSeconds) {
  // 3725.5 s in all.
  EXPECT_EQ(Report(1500, 3724000),
            "  Elapsed times:\n"
            "     Preparations for MEM analysis =     1.500 s\n"
            "                      MEM analysis =  3724.000 s\n"
            "                Total Elapsed time =  3725.500 s\n"
            "                                             (  1 h  2 m 5 s)\n\n");
}

// 12 + 987 gives 999 ms, which rounding would show as 1 s.
TEST(ElapsedTimes, ShortRunTruncatesToWholeSeconds) {
  const std::string out = Report(12, 987);
  EXPECT_NE(out.find("Total Elapsed time =     0.999 s\n"), std::string::npos) << out;
  EXPECT_NE(out.find("(  0 h  0 m 0 s)\n\n"), std::string::npos) << out;
}

}  // namespace
