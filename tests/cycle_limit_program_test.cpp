// The last lines of a whole run say when the maximum number of cycles ended
// it, whatever CONSTR then is (a run stopped below 1 counts as satisfied,
// but its own convergence test was not met), with the advice that fits how
// the run was started; a converged run says nothing of the limit.

#include <gtest/gtest.h>

#include <string>

#include "example_run.h"
#include "mem/MEMParam.h"
#include "program_run.h"
#include "test_files.h"

namespace {

using test_files::Count;
using test_files::ReadFile;
using test_files::WriteFile;

const char kLimit[] = "  The run stopped at the maximum number of cycles (";
const char kNotMet[] =
    ") before its own convergence test was\n"
    "  met: the entropy may not be at its maximum. To let it go further, raise ";
const char kConditionsAdvice[] =
    "\"Maximum number of\n"
    "  cycles\" in the conditions file, or restart from the densities file (\"From which densities\n"
    "  will you start?\" 1).\n";

enum class Advice { kNone, kConditions, kAlb };

struct LimitCase {
  const char* name;
  int algorithm;  // -1: the "alb" example
  int max_cycles;
  // Run once to the end first, then again from its densities.
  bool restart;
  bool satisfied;
  Advice advice;
};

class CycleLimit : public ::testing::TestWithParam<LimitCase> {
 protected:
  void SetUp() override {
    dir_ = test_files::MakeTempDir("korvane_limit");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { test_files::RemoveDir(dir_); }

  // Silicon (direct summation, a second or less under each algorithm) with
  // the algorithm, start and cycle limit given; the conditions file's name.
  std::string SiliconRun(int algorithm, int start, int max_cycles) {
    const std::string prf = example_run::WriteShortRun(dir_, "silicon", max_cycles);
    MEMParam p;
    if (prf.empty() || !p.ReadConditions(prf)) return "";
    p.algorithm_ = algorithm;
    p.start_ = start;
    return p.WriteConditions() ? prf : "";
  }
  // The NaCl "alb" example with its cycle limit (item 11) replaced.
  std::string AlbRun(int max_cycles) {
    const std::string src = std::string(KORVANE_SOURCE_DIR) + "/examples/nacl/";
    WriteFile(dir_ + "/NaCl.fcf", ReadFile(src + "NaCl.fcf"));
    std::string alb = ReadFile(src + "nacl.alb");
    const std::size_t at = alb.find("# 11: maximum number of cycles\n5000\n");
    if (at == std::string::npos) return "";
    alb.replace(at, std::string::npos, "# 11: maximum number of cycles\n" + std::to_string(max_cycles) + "\n");
    WriteFile(dir_ + "/nacl.alb", alb);
    return dir_ + "/nacl.alb";
  }

  std::string dir_;
};

TEST_P(CycleLimit, LastLinesSayWhetherTheLimitEndedTheRun) {
  const LimitCase& c = GetParam();
  std::string named;
  if (c.algorithm < 0) {
    named = AlbRun(c.max_cycles);
  } else if (c.restart) {
    named = SiliconRun(c.algorithm, 0, 1000);
    std::string first;
    ASSERT_EQ(0, program_run::Korvane(dir_, "'" + named + "'", first)) << first;
    ASSERT_EQ(0, Count(first, kLimit)) << first;
    named = SiliconRun(c.algorithm, 1, c.max_cycles);
  } else {
    named = SiliconRun(c.algorithm, 0, c.max_cycles);
  }
  ASSERT_FALSE(named.empty());
  std::string out;
  ASSERT_EQ(0, program_run::Korvane(dir_, "'" + named + "'", out)) << out;

  const std::size_t end = out.find("  The constraints have ");
  ASSERT_NE(std::string::npos, end) << out;
  const std::string last = out.substr(end);
  EXPECT_EQ(0u, last.find(c.satisfied ? "  The constraints have been satisfied: CONSTR = "
                                      : "  The constraints have not been satisfied: CONSTR = "))
      << last;
  const std::string told = kLimit + std::to_string(c.max_cycles) + kNotMet;
  switch (c.advice) {
    case Advice::kNone:
      EXPECT_EQ(0, Count(out, kLimit)) << last;
      break;
    case Advice::kConditions:
      EXPECT_EQ(1, Count(last, told + kConditionsAdvice)) << last;
      break;
    case Advice::kAlb:
      // No conditions file and no restart question in an "alb" run.
      EXPECT_EQ(1, Count(last, told + "the maximum number\n  of cycles, item 11 of the \"alb\" file:\n    " + named +
                                   "\n"))
          << last;
      EXPECT_EQ(0, Count(last, "conditions file")) << last;
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CycleLimit,
    ::testing::Values(
        // The Cambridge run creeps below 1 without meeting its own test.
        LimitCase{"CambridgeAtTheLimitBelowOne", 2, 1000, false, true, Advice::kConditions},
        LimitCase{"LbfgsAtTheLimit", 1, 3, false, false, Advice::kConditions},
        LimitCase{"ZspaConverged", 0, 1000, false, true, Advice::kNone},
        // Started from converged densities, the run meets its test at the
        // start-up, which the limit of 1 does not take away.
        LimitCase{"ZspaRestartedConvergedWithTheLimitOne", 0, 1, true, true, Advice::kNone},
        LimitCase{"AlbRunAtTheLimit", -1, 3, false, false, Advice::kAlb}),
    [](const ::testing::TestParamInfo<LimitCase>& i) { return std::string(i.param.name); });

}  // namespace
