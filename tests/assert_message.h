#pragma once
// The text a failed located assertion prints, as a regular expression for
// EXPECT_DEATH: function, file, line and condition must all match.

#include <gtest/gtest.h>

#include <string>

inline std::string EscapeRegex(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (std::string("\\^$.|?*+()[]{}").find(ch) != std::string::npos) out += '\\';
    out += ch;
  }
  return out;
}

inline std::string AssertMessage(const std::string& function, const std::string& file, int line,
                                 const std::string& condition) {
  return EscapeRegex("Assertion failed in function " + function + ", file " + file + ", line " +
                     std::to_string(line) + ": " + condition);
}

// Death tests fork a process that may hold BLAS threads; re-executing is safe.
// The flag is set when the tests start, not during static initialisation,
// where GoogleTest's own flag strings may not exist yet.
class ThreadsafeDeathTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

struct ThreadsafeDeathTests {
  ThreadsafeDeathTests() { ::testing::AddGlobalTestEnvironment(new ThreadsafeDeathTestEnvironment); }
};
