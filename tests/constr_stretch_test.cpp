// The stretch of one CONSTR that tells a still Cambridge run from a moving
// one: rounding noise keeps it, a slow drift ends it however small each
// step, and a CONSTR that is not a number never makes a run still.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "mem/ConstrStretch.h"

namespace {

struct StretchCase {
  const char* name;
  // CONSTR at cycle c (cycles 2 .. last).
  std::function<double(int)> constr;
  int last;
  int since;  // the stretch's first cycle at the end
  bool still;  // after last + 1 cycles
};

void PrintTo(const StretchCase& c, std::ostream* os) { *os << c.name; }

class Stretch : public ::testing::TestWithParam<StretchCase> {};

TEST_P(Stretch, StartsWhereCONSTRLastMoved) {
  const StretchCase& c = GetParam();
  ConstrStretch s;
  EXPECT_EQ(s.Since(), 0);
  EXPECT_FALSE(s.StillAt(100000));
  for (int cycle = 2; cycle <= c.last; ++cycle) s.Note(cycle, c.constr(cycle));
  EXPECT_EQ(s.Since(), c.since);
  EXPECT_EQ(s.StillAt(c.last + 1), c.still);
  s.Clear();
  EXPECT_EQ(s.Since(), 0);
  EXPECT_FALSE(s.StillAt(c.last + 1));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Stretch,
    ::testing::Values(
        // The Patterson example's still state: the last bits move by rounding.
        StretchCase{"RoundingOnly", [](int c) { return c < 630 ? 1.5 - c * 1e-3 : 0.99124683 * (1 + (c % 7) * 1e-15); },
                    1000, 630, true},
        // Exactly 200 cycles of it (cycles 800 .. 999, the run ending after
        // 1000) make a still run; 199 do not.
        StretchCase{"TwoHundredCycles", [](int c) { return c < 800 ? 2.0 - c * 1e-3 : 0.99; }, 999, 800, true},
        StretchCase{"OneHundredAndNinetyNineCycles", [](int c) { return c < 801 ? 2.0 - c * 1e-3 : 0.99; }, 999, 801,
                    false},
        // Each step a third of the tolerance: against the previous value it
        // would pass as still for ever.
        StretchCase{"SlowDrift", [](int c) { return 1.0 + c * 3e-10; }, 1000, 998, false},
        StretchCase{"NotANumber", [](int) { return std::nan(""); }, 1000, 1000, false}),
    [](const ::testing::TestParamInfo<StretchCase>& i) { return std::string(i.param.name); });

}  // namespace
