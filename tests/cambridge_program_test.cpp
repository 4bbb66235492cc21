// The Cambridge run from the command line, after ZSPA: the setting 3 (ZSPA,
// then the Cambridge algorithm), and ZSPA's hand-over to the Cambridge
// algorithm after more than 20 rejected trials in a row. Each hands over
// exactly once, and the run ends with its result files.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

  // The P1 example's data set (with the lambda it gives replaced by
  // data_lambda) and its own conditions with the given algorithm and
  // lambda source; returns the conditions file.
  std::string Example(int algorithm, int lm_type, const std::string& data_lambda) {
    const std::string src = std::string(KORVANE_SOURCE_DIR) + "/examples/p1-two-atoms/p1-two-atoms";
    std::string mem = ReadFile(src + ".mem");
    const std::string line = "\n14.000000 0\n";
    const std::size_t at = mem.find(line);
    EXPECT_NE(at, std::string::npos) << "the example's F000 line";
    if (at != std::string::npos) mem.replace(at, line.size(), "\n14.000000 " + data_lambda + "\n");
    WriteFile(Path("p1.mem"), mem);
    MEMParam p;
    EXPECT_TRUE(p.ReadConditions(src + ".prf"));
    p.data_path_ = Path("p1.mem");
    p.algorithm_ = algorithm;
    p.lm_type_ = lm_type;
    p.max_cycles_ = 300;  // enough for ZSPA to converge and the Cambridge run to go on
    EXPECT_TRUE(p.WriteConditions());
    return p.prf_path_;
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

TEST_F(CambridgeProgram, ZSPAThatCannotStepHandsOverOnceAndEnds) {
  // The data set asks for lambda = 1e30: every ZSPA trial overflows, lambda
  // is halved 21 times in a row, the run starts over and hands over to the
  // Cambridge algorithm, which starts from its own lambda.
  ASSERT_EQ(0, Run(Example(0, 2, "1e30"))) << out_;
  const Phases p = Scan(out_);
  EXPECT_GE(Count(out_, "A new value of lambda has been determined."), 21);
  EXPECT_EQ(p.search_blocks, 1) << out_;
  EXPECT_LT(p.last_lambda_message, p.first_search);
  EXPECT_EQ(p.last_zspa_block, std::string::npos) << "no ZSPA trial was ever accepted";
  EXPECT_NE(p.first_cambridge_block, std::string::npos);
  EXPECT_LT(p.first_search, p.first_cambridge_block);
  ExpectResultFiles();
  // The Cambridge run fits the data far better than the flat start (CONSTR
  // 359).
  const std::string report = ReadFile(Path("p1.out"));
  const std::size_t end = report.find("End of MEM analysis");
  ASSERT_NE(end, std::string::npos);
  const std::size_t at = report.find("CONSTR =", end);
  ASSERT_NE(at, std::string::npos);
  EXPECT_LT(std::atof(report.c_str() + at + 8), 30.0) << report.substr(end, 400);
  // The report's lambda is the Cambridge run's (which moves by at most 5 %
  // a cycle since its last block), not ZSPA's halved 1e30.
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

}  // namespace
