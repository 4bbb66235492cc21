// Whole runs of the Patterson examples: the NaCl data (SHELXL LIST 4, squared
// amplitudes) named by an "alb" file, an "ffo" data set named by an "alb"
// file, and a "mep" data set, each to a converged analysis; the echo of the
// "alb" items, the Wilson line and F000 from the elements; the refusals of an
// "ffo" named directly and of a broken "alb" file, whose final message names
// the file.

#include <gtest/gtest.h>

#include <string>

#include "program_run.h"
#include "test_files.h"

namespace {

const std::string kExamples = std::string(KORVANE_SOURCE_DIR) + "/examples/";

class PattersonRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_files::MakeTempDir("korvane_patterson_run");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { test_files::RemoveDir(dir_); }

  // Copies an example folder into the scratch directory.
  std::string Copy(const std::string& example) {
    const std::string cmd = "cp -r '" + kExamples + example + "' '" + dir_ + "/'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return dir_ + "/" + example;
  }

  std::string dir_;
};

bool Converged(const std::string& report) {
  return report.find("The constraints have been satisfied.") != std::string::npos;
}

TEST_F(PattersonRuns, NaClNamedByAnAlbFileConverges) {
  const std::string d = Copy("nacl");
  std::string out;
  ASSERT_EQ(program_run::Korvane(d, "nacl.alb", out), 0) << out;
  // The echo of the "alb" items, as read.
  EXPECT_NE(out.find("waev length: 0.71073\nintensities: squared amplitudes\nlambda1: 0.001\nSCIO: 0.0002\n"),
            std::string::npos)
      << out;
  // Squared amplitudes, zero phases: the (002) reflection carries Fo^2, and
  // the cell holds the Patterson group of Fm-3m.
  const std::string report = test_files::ReadFile(d + "/NaCl.out");
  EXPECT_TRUE(Converged(report)) << report.substr(0, 3000);
  EXPECT_NE(report.find("  0   0   2      6558.8           0"), std::string::npos);
  EXPECT_NE(out.find("Space group: F m -3 m"), std::string::npos);
  EXPECT_NE(out.find("scale="), std::string::npos);
  EXPECT_NE(out.find("  Na:"), std::string::npos);  // the form factors of the Wilson plot
  // A grid that the "alb" file gives is kept (the fcf file gives none).
  std::string alb = test_files::ReadFile(d + "/nacl.alb");
  const std::string::size_type at = alb.find("225 1 0 0 0\n");
  ASSERT_NE(at, std::string::npos);
  alb.replace(at, 12, "225 1 48 48 48\n");
  alb.replace(alb.rfind("5000\n"), 5, "1\n");
  test_files::WriteFile(d + "/grid.alb", alb);
  ASSERT_EQ(program_run::Korvane(d, "grid.alb", out), 0) << out;
  EXPECT_NE(out.find("(48 X 48 X 48)"), std::string::npos) << out;
}

TEST_F(PattersonRuns, FfoNamedByAnAlbFileTakesF000FromTheElements) {
  const std::string d = Copy("p1-ffo");
  std::string out;
  ASSERT_EQ(program_run::Korvane(d, "p1-ffo.alb", out), 0) << out;
  EXPECT_NE(out.find("F000 = 196.0: the square of the 14 electrons"), std::string::npos) << out;
  EXPECT_NE(out.find("Space group: P -1"), std::string::npos) << out;
  EXPECT_TRUE(Converged(test_files::ReadFile(d + "/p1-ffo.out")));
}

TEST_F(PattersonRuns, MepDataSetConvergesWithoutAWilsonLine) {
  const std::string d = Copy("p21c-patterson");
  std::string out;
  ASSERT_EQ(program_run::Korvane(d, "p21c-patterson.prf", out), 0) << out;
  EXPECT_NE(out.find("Space group: P 2/m"), std::string::npos) << out;
  EXPECT_EQ(out.find("scale="), std::string::npos);
  EXPECT_TRUE(Converged(test_files::ReadFile(d + "/p21c-patterson.out")));
}

TEST_F(PattersonRuns, RefusalsNameTheFile) {
  const std::string d = Copy("p1-ffo");
  std::string out;
  // An "ffo" data set named directly has no cell.
  EXPECT_EQ(program_run::Korvane(d, "p1-ffo.ffo", out), 1);
  EXPECT_NE(out.find("name it in an \"alb\" file"), std::string::npos) << out;
  EXPECT_NE(out.find("Failed to read input file:\n" + d + "/p1-ffo.ffo\n"), std::string::npos) << out;
  // A broken "alb" file: the final message names it.
  test_files::WriteFile(d + "/bad.alb", "title\n4 4.4 4.8 88 95 92\n1\n");
  EXPECT_EQ(program_run::Korvane(d, "bad.alb", out), 1);
  EXPECT_NE(out.find("Error in " + d + "/bad.alb, line 3: the space-group line needs"), std::string::npos) << out;
  EXPECT_NE(out.find("Failed to read input file:\n" + d + "/bad.alb\n"), std::string::npos) << out;
  // One that cannot be opened.
  EXPECT_EQ(program_run::Korvane(d, "none.alb", out), 1);
  EXPECT_NE(
      out.find("Input file could not be opened.\n" + d + "/none.alb\nFailed to read input file:\n" + d + "/none.alb\n"),
      std::string::npos)
      << out;
  // A data set without F000 ("ffo") and an "alb" file whose elements hold
  // no electrons.
  test_files::WriteFile(d + "/nof.alb", "title\n4 4.4 4.8 88 95 92\n1 1 24 24 24\n-\n1\nO 0\np1-ffo.ffo\n");
  EXPECT_EQ(program_run::Korvane(d, "nof.alb", out), 1);
  EXPECT_NE(out.find("Error in " + d + "/p1-ffo.ffo: the data set gives no F000"), std::string::npos) << out;
  EXPECT_NE(out.find("Failed to read input file:\n" + d + "/p1-ffo.ffo\n"), std::string::npos) << out;
}

}  // namespace
