#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// The executable starts and exits cleanly with no input.
TEST(Program, StartsWithClosedInput) {
  std::string cmd = std::string(KORVANE_EXE) + " </dev/null >/dev/null";
  EXPECT_EQ(0, std::system(cmd.c_str()));
}
