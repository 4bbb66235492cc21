// The Cambridge run from the command line, after ZSPA: the setting 3 (ZSPA,
// then the Cambridge algorithm), and ZSPA's hand-over to the Cambridge
// algorithm after more than 20 rejected trials in a row. Each hands over
// exactly once, and the run ends with its result files.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/IO.h"
#include "mem/MEMParam.h"
#include "program_run.h"
#include "test_files.h"

namespace {

using test_files::Count;
using test_files::Lines;
using test_files::ReadFile;
using test_files::WriteFile;

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Where the run's output shows a Cambridge run: the lines of its first root
// search ("      C = ..."), one block per run.
struct Phases {
  int search_blocks = 0;
  std::size_t first_search = std::string::npos;   // line of the first search line
  std::size_t last_zspa_block = std::string::npos;  // ZSPA progress block (no <dQ/dR>)
  std::size_t first_cambridge_block = std::string::npos;
  std::size_t last_lambda_message = std::string::npos;
};

Phases Scan(const std::string& out) {
  Phases p;
  const std::vector<std::string> lines = Lines(out);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (StartsWith(l, "      C = ")) {
      if (i == 0 || !StartsWith(lines[i - 1], "      C = ")) ++p.search_blocks;
      if (p.first_search == std::string::npos) p.first_search = i;
    } else if (StartsWith(l, " CYCLE ") && l.find("Lambda=") != std::string::npos) {
      if (l.find("<dQ/dR>") != std::string::npos) {
        if (p.first_cambridge_block == std::string::npos) p.first_cambridge_block = i;
      } else {
        p.last_zspa_block = i;
      }
    } else if (StartsWith(l, "A new value of lambda has been determined.")) {
      p.last_lambda_message = i;
    }
  }
  return p;
}

class CambridgeProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    IO::Init(KORVANE_EXE);
    dir_ = test_files::MakeTempDir("korvane_cambridge_prog");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { test_files::RemoveDir(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // An example's data set (with the lambda it gives replaced by data_lambda)
  // and its own conditions with the given algorithm and lambda source;
  // returns the conditions file.
  std::string Example(const std::string& name, const std::string& f000, int algorithm, int lm_type,
                      const std::string& data_lambda, int max_cycles = 300) {
    const std::string src = std::string(KORVANE_SOURCE_DIR) + "/examples/" + name + "/" + name;
    std::string mem = ReadFile(src + ".mem");
    const std::string line = "\n" + f000 + " 0\n";
    const std::size_t at = mem.find(line);
    EXPECT_NE(at, std::string::npos) << "the example's F000 line";
    if (at != std::string::npos) mem.replace(at, line.size(), "\n" + f000 + " " + data_lambda + "\n");
    WriteFile(Path("p1.mem"), mem);
    MEMParam p;
    EXPECT_TRUE(p.ReadConditions(src + ".prf"));
    p.data_path_ = Path("p1.mem");
    p.algorithm_ = algorithm;
    p.lm_type_ = lm_type;
    p.max_cycles_ = max_cycles;  // 300: enough for ZSPA to converge and the Cambridge run to go on
    EXPECT_TRUE(p.WriteConditions());
    return p.prf_path_;
  }
  std::string Example(int algorithm, int lm_type, const std::string& data_lambda) {
    return Example("p1-two-atoms", "14.000000", algorithm, lm_type, data_lambda);
  }

  int Run(const std::string& prf) {
    return program_run::Korvane(dir_, "'" + prf + "'", out_);
  }

  void ExpectResultFiles() {
    for (const char* ext : {".out", ".pgrid", ".fba", "_eps.raw"})
      EXPECT_FALSE(ReadFile(Path(std::string("p1") + ext)).empty()) << ext;
    EXPECT_NE(out_.find("  Elapsed times:"), std::string::npos);
  }

  std::string dir_;
  std::string out_;
};

TEST_F(CambridgeProgram, ZSPAThenCambridge) {
  ASSERT_EQ(0, Run(Example(3, 1, "0"))) << out_;
  const Phases p = Scan(out_);
  EXPECT_EQ(p.search_blocks, 1) << out_;
  EXPECT_NE(p.last_zspa_block, std::string::npos);
  EXPECT_LT(p.last_zspa_block, p.first_search);
  EXPECT_NE(p.first_cambridge_block, std::string::npos);
  EXPECT_LT(p.first_search, p.first_cambridge_block);
  ExpectResultFiles();
}

// ZSPA that finds no acceptable step in 21 trials starts again from cycle 1
// with the lambda it has reached, and then, whether that restart converges
// or stalls too, gives way to the Cambridge algorithm once. The screen says
// each step with its cycle and lambda; the report and the last lines say
// that the Cambridge algorithm followed, from which cycle, and that the
// count of cycles at the end is its own.
struct HandOverCase {
  const char* name;
  const char* example;
  const char* f000;         // the data set's F000 line, before its lambda
  const char* data_lambda;  // the lambda that the data set gives
  double lambda;            // the same as a number
  bool restart_stalls;      // the restart finds no acceptable step either
  int max_cycles;
  bool cycle_limit;         // the Cambridge run ends at the limit
};

void PrintTo(const HandOverCase& c, std::ostream* os) { *os << c.name; }

class HandOver : public CambridgeProgram, public ::testing::WithParamInterface<HandOverCase> {};

std::string Formatted(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

TEST_P(HandOver, ZSPAGivesWayOnceAndSaysSo) {
  const HandOverCase& c = GetParam();
  ASSERT_EQ(0, Run(Example(c.example, c.f000, 0, 2, c.data_lambda, c.max_cycles))) << out_;
  const Phases p = Scan(out_);
  EXPECT_GE(Count(out_, "A new value of lambda has been determined."), c.restart_stalls ? 42 : 21);
  EXPECT_EQ(p.search_blocks, 1) << out_;
  EXPECT_LT(p.last_lambda_message, p.first_search);
  // Every trial of the first run overflowed, and with the lambda halved 21
  // times every trial of the restart too, where it stalls.
  if (c.restart_stalls) {
    EXPECT_EQ(p.last_zspa_block, std::string::npos) << "no ZSPA trial was ever accepted";
  }
  EXPECT_NE(p.first_cambridge_block, std::string::npos);
  EXPECT_LT(p.first_search, p.first_cambridge_block);
  ExpectResultFiles();

  // The restart, with the lambda reached; the restart's stall; the hand-over.
  EXPECT_EQ(Count(out_, "ZSPA found no acceptable step in 21 trials at cycle 1: it starts again from cycle 1 "
                        "(lambda = " +
                            Formatted("%E", std::ldexp(c.lambda, -21)) + ").\n"),
            1)
      << out_;
  EXPECT_EQ(Count(out_, " of its restart either.\n"), c.restart_stalls ? 1 : 0) << out_;
  const std::string gives_way = "ZSPA gives way to the Cambridge algorithm after cycle ";
  ASSERT_EQ(Count(out_, gives_way), 1) << out_;
  const std::size_t handover_at = out_.find(gives_way);
  const int handover = std::atoi(out_.c_str() + handover_at + gives_way.size());
  EXPECT_GE(handover, 1);
  if (c.restart_stalls) {
    EXPECT_EQ(handover, 1);
  }
  EXPECT_LT(Lines(out_.substr(0, handover_at)).size(), p.first_search + 1);

  // The report names both algorithms; its count of cycles and the last
  // lines' are the Cambridge run's.
  const std::string report = ReadFile(Path("p1.out"));
  EXPECT_NE(report.find("  The 0th order single-pixel approximation (ZSPA) algorithm\n"
                        "  followed by the Cambridge algorithm from cycle " +
                        std::to_string(handover) + " of ZSPA's restart\n"
                        "  Calculation was started from uniform densities.\n"),
            std::string::npos)
      << report.substr(0, 2000);
  const std::size_t end = report.find("End of MEM analysis");
  ASSERT_NE(end, std::string::npos);
  const std::size_t cycles_at = report.find("  Number of cycles = ", end);
  ASSERT_NE(cycles_at, std::string::npos);
  const int cycles = std::atoi(report.c_str() + cycles_at + 21);
  const std::size_t last = out_.find("  The constraints have ");
  ASSERT_NE(last, std::string::npos) << out_;
  const std::string last_lines = out_.substr(last);
  EXPECT_NE(last_lines.find(" after " + std::to_string(cycles) + " cycles.\n"
                            "  ZSPA found no acceptable step in 21 trials at cycle 1 and started again from cycle "
                            "1; after\n  cycle " +
                            std::to_string(handover) +
                            " of that run it gave way to the Cambridge algorithm, whose own cycles are counted "
                            "above.\n"),
            std::string::npos)
      << last_lines;
  EXPECT_EQ(Count(last_lines, "The run stopped at the maximum number of cycles ("), c.cycle_limit ? 1 : 0)
      << last_lines;

  // The Cambridge run fits the data far better than the start (CONSTR 359
  // for the flat P1 start).
  const std::size_t at = report.find("CONSTR =", end);
  ASSERT_NE(at, std::string::npos);
  EXPECT_LT(std::atof(report.c_str() + at + 8), 30.0) << report.substr(end, 400);
  // The report's lambda is the Cambridge run's (which moves by at most 5 %
  // a cycle since its last block), not ZSPA's halved one.
  const std::size_t block = out_.rfind("<dQ/dR>");
  const std::size_t lambda_at = out_.rfind("Lambda=", block);
  ASSERT_NE(lambda_at, std::string::npos);
  const double last_block = std::atof(out_.c_str() + lambda_at + 7);
  const std::size_t reported_at = report.find("lambda1 = ", end);
  ASSERT_NE(reported_at, std::string::npos);
  const double reported = std::atof(report.c_str() + reported_at + 10);
  EXPECT_GT(reported, last_block / 2.0) << report.substr(end, 200);
  EXPECT_LT(reported, last_block * 2.0) << report.substr(end, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, HandOver,
    ::testing::Values(
        // Every trial overflows: the restart stalls at once as well, and
        // the Cambridge run ends at the limit.
        HandOverCase{"P1WithLambda1e30", "p1-two-atoms", "14.000000", "1e30", 1e30, true, 300, true},
        // The restart converges in about 120 cycles, the Cambridge run in
        // about 770 more.
        HandOverCase{"SiliconWithLambda1e6", "silicon", "112.000000", "1e6", 1e6, false, 1000, false}),
    [](const ::testing::TestParamInfo<HandOverCase>& info) { return std::string(info.param.name); });

}  // namespace
