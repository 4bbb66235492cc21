// The whole program with the L-BFGS algorithm on a copy of the silicon
// example: it runs to convergence and leaves its result files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

TEST(LbfgsProgram, SiliconExampleConvergesAndLeavesItsResultFiles) {
  char tmpl[] = "/tmp/korvane_lbfgs_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string src = std::string(KORVANE_SOURCE_DIR) + "/examples/silicon/";
  ASSERT_EQ(std::system(("cp '" + src + "silicon.mem' '" + dir + "/'").c_str()), 0);
  // The example's conditions with the L-BFGS algorithm.
  std::string prf = ReadAll(src + "silicon.prf");
  const std::string choice = "# 2. The Cambridge algorithm (Obsolete).\n0\n";
  const std::size_t at = prf.find(choice);
  ASSERT_NE(at, std::string::npos);
  prf.replace(at + choice.size() - 2, 1, "1");
  std::ofstream(dir + "/silicon.prf") << prf;

  const std::string cmd = "cd '" + dir + "' && LC_ALL=C OMP_NUM_THREADS=2 '" + KORVANE_EXE +
                          "' silicon.prf </dev/null >stdout.txt 2>&1";
  const int rc = std::system(cmd.c_str());
  const std::string out = ReadAll(dir + "/stdout.txt");
  const std::string report = ReadAll(dir + "/silicon.out");
  long sizes[4];
  const char* files[4] = {"silicon.out", "silicon.pgrid", "silicon.fba", "silicon_eps.raw"};
  for (int i = 0; i < 4; ++i) sizes[i] = FileSize(dir + "/" + files[i]);
  std::system(("rm -rf '" + dir + "'").c_str());

  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("start lbfgs optimization\n CYCLE 1: step = "), std::string::npos) << out;
  EXPECT_EQ(out.find("not available"), std::string::npos);
  for (int i = 0; i < 4; ++i) EXPECT_GT(sizes[i], 0) << files[i];
  // The last iteration's CONSTR lies within the default tolerance of 1.
  const std::size_t last = out.rfind(" CONSTR = ");
  ASSERT_NE(last, std::string::npos);
  const double constr = std::atof(out.c_str() + last + 10);
  EXPECT_LE(std::fabs(constr - 1.0), 2e-4) << out.substr(last, 80);
  EXPECT_NE(report.find("The constraints have been satisfied."), std::string::npos);
}

}  // namespace
