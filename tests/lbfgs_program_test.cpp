// The whole program with the L-BFGS algorithm on a copy of the silicon
// example: it runs to convergence and leaves its result files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "program_run.h"
#include "test_files.h"

namespace {

using test_files::ReadFile;

long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The example's conditions with the L-BFGS algorithm, and with a restart
// from the densities file when restart is set.
std::string Conditions(bool restart) {
  const std::string src = std::string(KORVANE_SOURCE_DIR) + "/examples/silicon/";
  std::string prf = ReadFile(src + "silicon.prf");
  const std::string algorithm = "# 2. The Cambridge algorithm (Obsolete).\n0\n";
  const std::string start = "# 1. Restart from densities recorded in the 3D densities file (*.pgrid).\n0\n";
  for (const std::string* item : {&algorithm, &start}) {
    if (item == &start && !restart) continue;
    const std::size_t at = prf.find(*item);
    EXPECT_NE(at, std::string::npos) << *item;
    if (at != std::string::npos) prf.replace(at + item->size() - 2, 1, "1");
  }
  return prf;
}

// Runs korvane on the conditions in dir; returns its exit status.
int Korvane(const std::string& dir, std::string& out) {
  return program_run::Korvane(dir, "silicon.prf", out, "</dev/null", "stdout.txt");
}

// CONSTR of the last progress lines.
double LastConstr(const std::string& out) {
  const std::size_t last = out.rfind(" CONSTR = ");
  return last == std::string::npos ? NAN : std::atof(out.c_str() + last + 10);
}

int LastCycle(const std::string& out) {
  const std::size_t last = out.rfind(" CYCLE ");
  return last == std::string::npos ? -1 : std::atoi(out.c_str() + last + 7);
}

TEST(LbfgsProgram, SiliconExampleConvergesAndLeavesItsResultFiles) {
  const std::string dir = test_files::MakeTempDir("korvane_lbfgs");
  ASSERT_FALSE(dir.empty());
  const std::string src = std::string(KORVANE_SOURCE_DIR) + "/examples/silicon/";
  ASSERT_EQ(std::system(("cp '" + src + "silicon.mem' '" + dir + "/'").c_str()), 0);
  std::ofstream(dir + "/silicon.prf") << Conditions(false);
  std::string out;
  const int rc = Korvane(dir, out);
  const std::string report = ReadFile(dir + "/silicon.out");
  long sizes[4];
  const char* files[4] = {"silicon.out", "silicon.pgrid", "silicon.fba", "silicon_eps.raw"};
  for (int i = 0; i < 4; ++i) sizes[i] = FileSize(dir + "/" + files[i]);

  // A restart from the densities file the run left starts at the solution.
  std::ofstream(dir + "/silicon.prf") << Conditions(true);
  std::string again;
  const int rc_again = Korvane(dir, again);
  test_files::RemoveDir(dir);

  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("start lbfgs optimization\n CYCLE 1: step = "), std::string::npos) << out;
  EXPECT_EQ(out.find("not available"), std::string::npos);
  EXPECT_EQ(out.find("Press Enter key"), std::string::npos) << "the first run starts from flat densities";
  for (int i = 0; i < 4; ++i) EXPECT_GT(sizes[i], 0) << files[i];
  // The last iteration's CONSTR lies within the default tolerance of 1.
  EXPECT_LE(std::fabs(LastConstr(out) - 1.0), 2e-4);
  EXPECT_NE(report.find("The constraints have been satisfied."), std::string::npos);

  EXPECT_EQ(rc_again, 0) << again;
  EXPECT_EQ(again.find("Press Enter key"), std::string::npos) << again;
  EXPECT_LE(std::fabs(LastConstr(again) - 1.0), 2e-4);
  // Measured: 673 iterations from the flat start, 13 after the restart.
  EXPECT_LT(LastCycle(again), LastCycle(out) / 10) << again;
  // The missing negative channel keeps its multiplier at 0 (not -0).
  EXPECT_EQ(again.find("mu2 = -0.0"), std::string::npos);
}

}  // namespace
