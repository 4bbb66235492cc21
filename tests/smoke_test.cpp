#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

// The executable starts and, with standard input closed, asks for a data set,
// gets no name and ends at once with the status of a fatal input error.
TEST(Program, StartsWithClosedInput) {
  std::string cmd = std::string(KORVANE_EXE) + " </dev/null >/dev/null";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(1, WEXITSTATUS(rc));
}
