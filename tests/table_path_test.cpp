// Where the data tables are found: next to the executable, else in
// ../share/korvane beside its folder; and an installation made by
// `cmake --install` that runs from another folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/IO.h"
#include "base/TablePath.h"
#include "example_run.h"
#include "print_capture.h"
#include "program_run.h"
#include "test_files.h"

namespace {

using test_files::ReadFile;
using test_files::WriteFile;

// Each test gets its own scratch directory as root_ and may overwrite the globals progvar and
// IO::PrintError. SetUp keeps their old values and TearDown puts them back, so a test can point
// the table search at folders of its own without changing what later tests in the same program
// see.
class TablePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the directory is made: if the assertion below fails, GoogleTest skips the test
    // body but still runs TearDown, which then needs real values to restore.
    saved_ = progvar;
    saved_err_ = IO::PrintError;
    root_ = test_files::MakeTempDir("korvane_tables");
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override {
    progvar = saved_;
    IO::PrintError = saved_err_;
    test_files::RemoveDir(root_);
  }
  // The assertion leaves only this helper, so a failure is recorded but the calling test goes on.
  // The path stands in single quotes for the shell, so rel must not contain one.
  void MakeDir(const std::string& rel) { ASSERT_EQ(0, std::system(("mkdir -p '" + root_ + "/" + rel + "'").c_str())); }

  std::string root_;
  std::string saved_;
  IO::PrintFunc saved_err_ = nullptr;
};

// The second folder comes from replacing the last component of progvar: /opt/k/bin/ gives
// /opt/k/share/korvane/. The root has no parent to go up to, so / and /bin/ share the same second
// folder.
TEST_F(TablePathTest, SearchedFoldersAreTheExecutablesThenShareKorvane) {
  struct Case {
    const char* exe_dir;
    std::vector<std::string> dirs;
  } cases[] = {
      {"/opt/k/bin/", {"/opt/k/bin/", "/opt/k/share/korvane/"}},
      {"/usr/local/bin/", {"/usr/local/bin/", "/usr/local/share/korvane/"}},
      {"/bin/", {"/bin/", "/share/korvane/"}},
      {"/", {"/", "/share/korvane/"}},
  };
  for (const Case& c : cases) {
    progvar = c.exe_dir;
    EXPECT_EQ(IO::TableDirs(), c.dirs) << c.exe_dir;
  }
}

TEST_F(TablePathTest, NextToTheExecutableComesFirstThenShare) {
  MakeDir("bin");
  MakeDir("share/korvane/elements");
  progvar = root_ + "/bin/";
  WriteFile(root_ + "/share/korvane/spgro.dat", "x");
  WriteFile(root_ + "/share/korvane/elements/14.txt", "x");
  // asfdc goes into both folders, so only the search order can decide which path is returned.
  WriteFile(root_ + "/bin/asfdc", "x");
  WriteFile(root_ + "/share/korvane/asfdc", "x");
  EXPECT_EQ(IO::TablePath("spgro.dat"), root_ + "/share/korvane/spgro.dat");
  EXPECT_EQ(IO::TablePath("elements/14.txt"), root_ + "/share/korvane/elements/14.txt");
  EXPECT_EQ(IO::TablePath("asfdc"), root_ + "/bin/asfdc");
  // Found nowhere: the usual place, so that the failure names it.
  EXPECT_EQ(IO::TablePath("mspgr.dat"), root_ + "/bin/mspgr.dat");
}

TEST_F(TablePathTest, SearchMessageNamesEveryPlace) {
  progvar = "/opt/k/bin/";
  // The comparison below is with the whole captured text, so anything captured earlier has to go
  // first.
  print_capture::Text().clear();
  IO::PrintError = &print_capture::Capture;
  IO::PrintTableSearch("spgro.dat");
  EXPECT_EQ(print_capture::Text(), "Looked for it at /opt/k/bin/spgro.dat and /opt/k/share/korvane/spgro.dat.\n");
}

// Runs an executable other than the built one, as program_run::Korvane does.
int RunExe(const std::string& exe, const std::string& dir, const std::string& args, std::string& out) {
  // The shell changes folder first, so exe must be an absolute path. Input from /dev/null keeps
  // the program from waiting at a prompt, and both output streams go to one file, which each run
  // overwrites.
  const std::string cmd = "cd '" + dir + "' && LC_ALL=C OMP_NUM_THREADS=2 '" + exe + "' " + args +
                          " </dev/null >'" + dir + "/output.txt' 2>&1";
  const int rc = std::system(cmd.c_str());
  out = ReadFile(dir + "/output.txt");
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST_F(TablePathTest, InstalledProgramFindsItsTablesFromAnotherFolder) {
  std::string build = KORVANE_EXE;
  // Cutting at the last slash leaves the folder of the built executable, which cmake --install
  // takes as the build tree.
  build.erase(build.rfind('/'));
  const std::string prefix = root_ + "/prefix";
  const std::string install = "cmake --install '" + build + "' --prefix '" + prefix + "' >'" + root_ + "/install.txt' 2>&1";
  ASSERT_EQ(0, std::system(install.c_str())) << ReadFile(root_ + "/install.txt");
  ASSERT_TRUE(IO::FileExists((prefix + "/bin/korvane").c_str()));
  for (const char* table : {"spgro.dat", "spgra.dat", "wyckoff.dat", "mspgr.dat", "elements.ini", "asfdc"}) {
    // The tables must be under share and absent from bin; otherwise the run below could succeed
    // without using the second search folder.
    EXPECT_TRUE(IO::FileExists((prefix + "/share/korvane/" + table).c_str())) << table;
    EXPECT_FALSE(IO::FileExists((prefix + "/bin/" + table).c_str())) << table;
  }

  MakeDir("work");
  const std::string prf = example_run::WriteShortRun(root_ + "/work", "silicon", 3);
  ASSERT_FALSE(prf.empty());
  std::string out;
  EXPECT_EQ(0, RunExe(prefix + "/bin/korvane", root_ + "/work", "'" + prf + "'", out)) << out;
  EXPECT_EQ(out.find("Failed to open"), std::string::npos) << out;
  EXPECT_NE(out.find("Total Elapsed time = "), std::string::npos) << out;
  EXPECT_TRUE(IO::FileExists((root_ + "/work/silicon.pgrid").c_str()));

  // The executable alone, without tables anywhere: the table is named on the
  // first line as before, the places looked at on the next.
  MakeDir("alone/bin");
  ASSERT_EQ(0, std::system(("cp '" + prefix + "/bin/korvane' '" + root_ + "/alone/bin/'").c_str()));
  EXPECT_NE(0, RunExe(root_ + "/alone/bin/korvane", root_ + "/work", "'" + prf + "'", out));
  // The position must be 0, so the message has to open the output, not just occur in it.
  EXPECT_EQ(0u, out.find("Failed to open (spgro.dat).\nLooked for it at " + root_ + "/alone/bin/spgro.dat and " + root_ +
                         "/alone/share/korvane/spgro.dat.\n"))
      << out;
}

}  // namespace
