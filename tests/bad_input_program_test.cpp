// Bad input and failed writes seen from outside: korvane run on the silicon
// example with one thing wrong. A refused input ends with status 1, names
// the file, the line and the value, and leaves the earlier result files
// byte for byte; result files that cannot be written end the run before the
// analysis with status 1; a run whose results cannot be saved at the end (a
// full disk) ends with status 2 and still leaves no truncated file.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "program_run.h"
#include "sanitizer_build.h"
#include "test_files.h"

namespace {

using test_files::ReadFile;
using test_files::WriteFile;

const char* const kResults[] = {"silicon.out", "silicon.pgrid", "silicon.fba", "silicon_eps.raw"};

// A conditions file for silicon.mem: start, algorithm and the lambda line.
std::string Conditions(int start, int algorithm, const std::string& lambda_line = "0.001 0") {
  return "$PREFERENCES\nsilicon.mem\nsilicon.out\nsilicon.pgrid\nsilicon.fba\nsilicon_eps.raw\n0\n" +
         std::to_string(start) + "\n" + std::to_string(algorithm) + "\n1\n1\n" + lambda_line +
         "\n0.05\n1\n1\n0\n1000\n1\n1 0 0 0 0 0 0 0\n0\n";
}

class BadInputProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_files::MakeTempDir("korvane_bad_program");
    ASSERT_FALSE(dir_.empty());
    mem_ = ReadFile(std::string(KORVANE_SOURCE_DIR) + "/examples/silicon/silicon.mem");
    ASSERT_FALSE(mem_.empty());
  }
  void TearDown() override { test_files::RemoveDir(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Earlier results that a refused run must not touch.
  void WriteEarlierResults() {
    for (const char* name : kResults) WriteFile(Path(name), std::string("earlier ") + name + "\n");
  }
  void ExpectEarlierResults() {
    for (const char* name : kResults) EXPECT_EQ(ReadFile(Path(name)), std::string("earlier ") + name + "\n") << name;
  }
  // No temporary file of a result is left behind.
  void ExpectNoTemporaries() {
    std::string out;
    program_run::Korvane(dir_, "", out);  // keeps the folder listing simple: a run without a name
    const std::string cmd = "ls -a '" + dir_ + "' | grep -c 'tmp-' > '" + dir_ + "/count.txt'";
    EXPECT_NE(-1, std::system(cmd.c_str()));
    EXPECT_EQ(ReadFile(Path("count.txt")), "0\n");
  }

  // The contents and modification times of the files named.
  std::string Stamps(const std::vector<std::string>& names) const {
    std::string out;
    for (const std::string& name : names) {
      struct stat st {};
      stat(Path(name).c_str(), &st);
      out += name + " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "\n" +
             ReadFile(Path(name));
    }
    return out;
  }
  // The names in the folder (sub, or the test's own), but the run's output.
  std::vector<std::string> Names(const std::string& sub = "") const {
    std::vector<std::string> out;
    if (DIR* d = opendir(sub.empty() ? dir_.c_str() : Path(sub).c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "output.txt") out.push_back(e->d_name);
      closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string Replaced(const std::string& what, const std::string& with) const {
    std::string s = mem_;
    const std::size_t at = s.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    if (at != std::string::npos) s.replace(at, what.size(), with);
    return s;
  }

  // The conditions of Conditions(0, 0) with one piece of text replaced.
  static std::string ConditionsReplaced(const std::string& what, const std::string& with) {
    std::string s = Conditions(0, 0);
    const std::size_t at = s.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    if (at != std::string::npos) s.replace(at, what.size(), with);
    return s;
  }

  std::string dir_;
  std::string mem_;
};

TEST_F(BadInputProgram, RefusedInputEndsWithStatusOneAndKeepsEarlierResults) {
  const struct {
    const char* what;
    std::string mem;
    std::string prf;
    std::string message;
  } cases[] = {
      {"negative F000", Replaced("\n112.000000 0\n", "\n-112.000000 0\n"), Conditions(0, 0),
       ", line 13: F000+ is -112; the positive channel needs an F000 of 0 or more."},
      {"grid beyond the bound", Replaced("227 2 64 64 64", "227 2 64 64 1000000"), Conditions(0, 0),
       ", line 11: the grid division 1000000 is larger than 65536"},
      {"repeated reflection", Replaced("   2    2    0  ", "  -1   -1    1  "), Conditions(0, 0),
       ", line 17: the reflection -1 -1 1 repeats the reflection 1 1 1 of line 16"},
      {"lambda NaN", mem_, Conditions(0, 0, "nan 0"),
       "silicon.prf\nThe Lagrangian multiplier lambda must be a finite number of 0 or more, not nan."},
      {"unknown algorithm", mem_, Conditions(0, 9),
       "silicon.prf\nThe optimization algorithm must be 0, 1, 2, 3 or 7, not 9."},
      // Numbers read whole, and an E that no data set's weights survive
      // blamed on the conditions, not on a line of the data set.
      {"2.5 cycles", mem_, ConditionsReplaced("\n1000\n", "\n2.5\n"),
       "line 17 of the conditions file:\n" + Path("silicon.prf") +
           "\nThe maximum number of cycles must be a whole number of 0 or more, not 2.5."},
      {"E of 1e38", mem_, ConditionsReplaced("\n0.05\n1\n", "\n0.05\n1e38\n"),
       "line 14 of the conditions file:\n" + Path("silicon.prf") +
           "\nThe coefficient E must be a positive number of at most 1e15, not 1e38."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Path("silicon.mem"), c.mem);
    WriteFile(Path("silicon.prf"), c.prf);
    WriteEarlierResults();
    std::string out;
    EXPECT_EQ(1, program_run::Korvane(dir_, "silicon.prf", out));
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(out.find("The file type is not supported"), std::string::npos) << out;
    ExpectEarlierResults();
  }
  ExpectNoTemporaries();
}

// The formats other than "mem" are judged alike: an F000 or a cell that
// used to run to a report of -nan (or to a converged fit of a cell the group
// cannot have) ends with status 1, the file and the line, and the earlier
// results kept.
TEST_F(BadInputProgram, OtherFormatsAreRefusedAlike) {
  const std::string src = std::string(KORVANE_SOURCE_DIR) + "/examples/";
  const std::string bay = ReadFile(src + "silicon-baymem/silicon-baymem.BayMEM");
  const std::string fcf = ReadFile(src + "sucrose/sucrose.fcf");
  ASSERT_FALSE(bay.empty());
  ASSERT_FALSE(fcf.empty());
  auto replaced = [](std::string s, const std::string& what, const std::string& with) {
    const std::size_t at = s.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    if (at != std::string::npos) s.replace(at, what.size(), with);
    return s;
  };
  const struct {
    const char* what;
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"baymem F000 negative", "silicon.BayMEM", replaced(bay, "electrons 112", "electrons -112"),
       "silicon.BayMEM, line 66: F000+ is -112"},
      {"baymem cell against F d -3 m", "silicon.BayMEM",
       replaced(bay, "cell 5.4309 5.4309 5.4309 90 90 90", "cell 5.4 6.0 7.0 90 90 90"),
       "silicon.BayMEM, line 8: the cell 5.4 6 7 90 90 90 does not have the shape that the symmetry requires"},
      {"fcf F000 below |F|", "silicon.fcf", replaced(fcf, "_exptl_crystal_F_000              364", "_exptl_crystal_F_000 20"),
       "silicon.fcf, line 24: F000 (20 in all) is smaller than the observed |F|"},
      {"fcf F000 of 0", "silicon.fcf", replaced(fcf, "_exptl_crystal_F_000              364", "_exptl_crystal_F_000 0"),
       "silicon.fcf, line 24: F000 is 0."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Path(c.name), c.text);
    std::string prf = Conditions(0, 0);
    prf.replace(prf.find("silicon.mem"), 11, c.name);
    WriteFile(Path("silicon.prf"), prf);
    WriteEarlierResults();
    std::string out;
    EXPECT_EQ(1, program_run::Korvane(dir_, "silicon.prf", out));
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(out.find("nan"), std::string::npos) << out;
    ExpectEarlierResults();
  }
}

// A report without its elapsed times, which differ from run to run.
std::string WithoutTimes(const std::string& report) {
  static const std::regex kTime("(= +[0-9.]+ s|[0-9]+ h +[0-9]+ m +[0-9]+ s\\))\n");
  return std::regex_replace(report, kTime, "TIME\n");
}

// A systematically absent reflection observed below three uncertainties is
// fitted as an observation of 0, both parts, its sigma kept: symmetry makes
// its structure factor 0 whatever the density, so its measured value would
// only bias the fit. The run with the measured value gives the result files
// of the run with 0.
TEST_F(BadInputProgram, WeakAbsentReflectionIsFittedAsZero) {
  // 2 0 0 is absent in F d -3 m (h 0 0 needs h = 4n), with sigma 1.
  auto with_200 = [this](const std::string& values) {
    return Replaced("\n47\n   1    1    1 ", "\n48\n   2    0    0   " + values + "   1.0\n   1    1    1 ");
  };
  auto results = [this] {
    std::vector<std::string> files;
    for (const char* name : kResults) files.push_back(ReadFile(Path(name)));
    files[0] = WithoutTimes(files[0]);
    return files;
  };
  WriteFile(Path("silicon.prf"), ConditionsReplaced("\n1000\n", "\n5\n"));
  WriteFile(Path("silicon.mem"), with_200("0.0 0.0"));
  std::string out;
  ASSERT_EQ(0, program_run::Korvane(dir_, "silicon.prf", out)) << out;
  const std::vector<std::string> zero = results();
  EXPECT_NE(zero[0].find("\n  2   0   0           0           0 "), std::string::npos) << zero[0];

  for (const char* values : {"1.5 0.0", "1.2 0.9", "0.0 -1.5"}) {
    SCOPED_TRACE(values);
    WriteFile(Path("silicon.mem"), with_200(values));
    ASSERT_EQ(0, program_run::Korvane(dir_, "silicon.prf", out)) << out;
    EXPECT_NE(out.find("Warning: 1 observed reflection(s) of " + Path("silicon.mem") +
                       " are systematically absent in space group F d -3 m; they are weak"),
              std::string::npos)
        << out;
    const std::vector<std::string> given = results();
    for (std::size_t i = 0; i < given.size(); ++i) EXPECT_TRUE(given[i] == zero[i]) << kResults[i];
    EXPECT_EQ(given[0], zero[0]);
  }
}

// ZSPA grows lambda by the factor 1 + t: from an initial lambda of 0 it never
// moves, and ran every cycle at the uniform density to "not satisfied". Such
// a run is refused before the analysis, from a conditions file or from the
// dialogue, unless the data set's lambda takes the place of item 10's; the
// other algorithms start from it.
TEST_F(BadInputProgram, ZspaFromLambdaZeroIsRefusedBeforeTheAnalysis) {
  const auto refusal = [](int algorithm, const std::string& lambda) {
    return "The initial lambda (item 10 of the conditions) is " + lambda +
           ", and the data set gives none in its place.\nZSPA (algorithm " + std::to_string(algorithm) +
           ") multiplies lambda by 1 + t after each accepted cycle, so from " + lambda +
           " it never moves: give a lambda above 0 (the default is 0.001).\nPress Enter key to exit.\n";
  };
  // Three cycles, so that a run that is not refused ends soon.
  const auto short_run = [](int algorithm, const std::string& lambda_line) {
    std::string s = Conditions(0, algorithm, lambda_line);
    s.replace(s.find("\n1000\n"), 6, "\n3\n");
    return s;
  };
  // Type 0, uniform start, ZSPA, LM_type 0, lambda 0, the defaults, no
  // conditions file, three cycles.
  const std::string dialogue = "0\n0\n0\n0\n0\n\n\n\n\n\n\n0\n3\n";
  const struct {
    const char* what;
    std::string mem;
    std::string prf;  // empty: the dialogue
    std::string refused;  // the end of the output; empty when the run goes on
  } cases[] = {
      {"ZSPA", mem_, short_run(0, "0 0"), refusal(0, "0")},
      {"ZSPA then Cambridge", mem_, short_run(3, "0 0"), refusal(3, "0")},
      {"lambda -0", mem_, short_run(0, "-0 0"), refusal(0, "-0")},
      {"dialogue", mem_, "", refusal(0, "0")},
      {"the data set's lambda", Replaced("\n112.000000 0\n", "\n112.000000 0.002\n"), short_run(0, "0 0"), ""},
      {"L-BFGS", mem_, short_run(1, "0 0"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Path("silicon.mem"), c.mem);
    WriteFile(Path("silicon.prf"), c.prf);
    WriteFile(Path("answers.txt"), dialogue);
    WriteEarlierResults();
    std::string out;
    const int status = c.prf.empty() ? program_run::Korvane(dir_, "silicon.mem", out, "<answers.txt")
                                     : program_run::Korvane(dir_, "silicon.prf", out);
    if (c.refused.empty()) {
      EXPECT_EQ(0, status) << out;
      EXPECT_EQ(out.find("The initial lambda"), std::string::npos) << out;
      EXPECT_NE(ReadFile(Path("silicon.out")).find("Initial lambda1"), std::string::npos);
      continue;
    }
    EXPECT_EQ(1, status);
    ASSERT_GE(out.size(), c.refused.size()) << out;
    EXPECT_EQ(c.refused, out.substr(out.size() - c.refused.size())) << out;
    EXPECT_EQ(out.find(" CYCLE 0:"), std::string::npos) << "prepared:\n" << out;
    ExpectEarlierResults();
  }
}

// A type answer other than 0 or 1 is refused as such, not as a file type.
TEST_F(BadInputProgram, DialogueTypeAnswerIsRefusedAsSuch) {
  WriteFile(Path("silicon.mem"), mem_);
  WriteEarlierResults();
  WriteFile(Path("answers.txt"), "2\n");
  std::string out;
  EXPECT_EQ(1, program_run::Korvane(dir_, "silicon.mem", out, "<answers.txt"));
  EXPECT_NE(out.find("The type of the MEM data set file must be 0 or 1, not 2."), std::string::npos) << out;
  EXPECT_EQ(out.find("The file type is not supported"), std::string::npos) << out;
  ExpectEarlierResults();
}

// A report that cannot be put in place: the run says so and ends with 2.
// Result files that cannot be written end the run before its cycles, with
// the file, why and status 1: the earlier results stay byte for byte and
// with their times, and nothing is left in the folder. Feedback 2 writes no
// feedback file, so a folder of that name stands in no one's way.
TEST_F(BadInputProgram, ResultNameThatIsAFolderEndsTheRunBeforeTheAnalysis) {
  const std::string no_feedback = ConditionsReplaced("\n0.05\n1\n1\n0\n1000\n", "\n0.05\n1\n2\n0\n1000\n");
  const struct {
    const char* what;
    const char* folder;   // the result name that is a folder
    std::string prf;
    bool refused;
  } cases[] = {
      {"report", "silicon.out", Conditions(0, 0), true},
      {"densities", "silicon.pgrid", Conditions(0, 0), true},
      {"feedback", "silicon.fba", Conditions(0, 0), true},
      {"no feedback file", "silicon.fba", no_feedback, false},
  };
  WriteFile(Path("silicon.mem"), mem_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Path("silicon.prf"), c.prf);
    ASSERT_EQ(0, mkdir(Path(c.folder).c_str(), 0755));
    std::vector<std::string> earlier;
    for (const char* name : kResults)
      if (std::string(name) != c.folder) {
        WriteFile(Path(name), std::string("earlier ") + name + "\n");
        earlier.push_back(name);
      }
    const std::string before = Stamps(earlier);
    const std::vector<std::string> names = Names();
    std::string out;
    const int status = program_run::Korvane(dir_, "silicon.prf", out);
    if (!c.refused) {
      EXPECT_EQ(0, status) << out;
      EXPECT_NE(ReadFile(Path("silicon.out")).find("Initial lambda1"), std::string::npos);
    } else {
      EXPECT_EQ(1, status) << out;
      EXPECT_EQ(out, "Cannot write the result file " + Path(c.folder) +
                         " (Is a directory); the analysis is not started.\nPress Enter key to exit.\n");
      EXPECT_EQ(Stamps(earlier), before);
      EXPECT_EQ(Names(), names);
    }
    struct stat st {};
    EXPECT_TRUE(stat(Path(c.folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    EXPECT_TRUE(test_files::TemporaryFiles(dir_).empty());
    ASSERT_EQ(0, rmdir(Path(c.folder).c_str()));
    for (const std::string& name : earlier) unlink(Path(name).c_str());
  }
}

// A folder that the user cannot write to is found before the analysis, not
// after it, and nothing in it changes. Root writes anywhere: a test that
// runs as root makes the run as nobody.
TEST_F(BadInputProgram, ReadOnlyFolderEndsTheRunBeforeTheAnalysis) {
  const std::string run = Path("run");
  ASSERT_EQ(0, mkdir(run.c_str(), 0755));
  WriteFile(run + "/silicon.mem", mem_);
  WriteFile(run + "/silicon.prf", Conditions(0, 0));
  WriteFile(run + "/silicon.pgrid", "earlier silicon.pgrid\n");
  std::string launcher;
  if (geteuid() == 0) {
    ASSERT_EQ(0, chmod(dir_.c_str(), 0755));
    launcher = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    const std::string probe = launcher + "test -x '" + KORVANE_EXE + "' -a -r '" + run + "/silicon.prf' 2>/dev/null";
    if (std::system(probe.c_str()) != 0) GTEST_SKIP() << "cannot run korvane as another user (setpriv)";
  } else {
    ASSERT_EQ(0, chmod(run.c_str(), 0555));
    if (access(run.c_str(), W_OK) == 0) {
      chmod(run.c_str(), 0755);
      GTEST_SKIP() << "a read-only folder stays writable to this user";
    }
  }
  const std::string before = Stamps({"run/silicon.mem", "run/silicon.prf", "run/silicon.pgrid"});
  const std::vector<std::string> names = Names("run");
  std::string out;
  const int status = program_run::Korvane(run, "silicon.prf", out, "</dev/null", "../output.txt", "C", 2, launcher);
  chmod(run.c_str(), 0755);
  EXPECT_EQ(1, status) << out;
  EXPECT_EQ(out, "Cannot write the result file " + run +
                     "/silicon.out (Permission denied); the analysis is not started.\nPress Enter key to exit.\n");
  EXPECT_EQ(Stamps({"run/silicon.mem", "run/silicon.prf", "run/silicon.pgrid"}), before);
  EXPECT_EQ(Names("run"), names);
}

// A result name that is a link to a file not yet made: the run writes the
// file the link names and leaves the link; a link into a folder that does
// not exist ends the run before the analysis, naming where it leads.
TEST_F(BadInputProgram, ResultLinksAreWrittenThroughNeverReplaced) {
  const std::string run = Path("run");
  ASSERT_EQ(0, mkdir(run.c_str(), 0755));
  ASSERT_EQ(0, mkdir(Path("elsewhere").c_str(), 0755));
  WriteFile(run + "/silicon.mem", mem_);
  WriteFile(run + "/silicon.prf", Conditions(0, 0));
  ASSERT_EQ(0, symlink("../elsewhere/si.pgrid", (run + "/silicon.pgrid").c_str()));
  std::string out;
  EXPECT_EQ(0, program_run::Korvane(run, "silicon.prf", out, "</dev/null", "../output.txt")) << out;
  const std::string densities = ReadFile(Path("elsewhere/si.pgrid"));
  EXPECT_GT(densities.size(), 152u);
  EXPECT_EQ(densities.substr(0, 4), std::string("\3\0\0\0", 4));
  char text[256] = {};
  EXPECT_EQ(readlink((run + "/silicon.pgrid").c_str(), text, sizeof text - 1), 21);
  EXPECT_STREQ(text, "../elsewhere/si.pgrid");

  ASSERT_EQ(0, unlink((run + "/silicon.fba").c_str()));
  ASSERT_EQ(0, symlink("../missing/si.fba", (run + "/silicon.fba").c_str()));
  const std::string before = Stamps({"run/silicon.out", "run/silicon.pgrid", "elsewhere/si.pgrid"});
  const std::vector<std::string> names = Names("run");
  EXPECT_EQ(1, program_run::Korvane(run, "silicon.prf", out, "</dev/null", "../output.txt"));
  EXPECT_EQ(out, "Cannot write the result file " + run + "/silicon.fba (a symbolic link to " + run +
                     "/../missing/si.fba, whose folder does not exist); the analysis is not started.\nPress Enter key "
                     "to exit.\n");
  EXPECT_EQ(Stamps({"run/silicon.out", "run/silicon.pgrid", "elsewhere/si.pgrid"}), before);
  EXPECT_EQ(Names("run"), names);
}

// Links that another user planted at the result names in a sticky folder
// that everyone may write (as /tmp) end the run before its first cycle:
// neither the file one leads to nor the name a dangling one names is
// written, and nothing in the folder changes.
TEST_F(BadInputProgram, AnotherUsersLinksInAStickyFolderEndTheRunBeforeTheAnalysis) {
  if (geteuid() != 0) GTEST_SKIP() << "no other user to plant links as";
  ASSERT_EQ(0, chmod(dir_.c_str(), 0755));
  const std::string shared = Path("shared");
  ASSERT_EQ(0, mkdir(shared.c_str(), 0755));
  ASSERT_EQ(0, chmod(shared.c_str(), 01777));
  ASSERT_EQ(0, mkdir(Path("mine").c_str(), 0755));
  WriteFile(Path("mine/notes.txt"), "the user's notes\n");
  ASSERT_EQ(0, chmod(Path("mine/notes.txt").c_str(), 0444));
  WriteFile(shared + "/silicon.mem", mem_);
  WriteFile(shared + "/silicon.prf", Conditions(0, 0));
  ASSERT_EQ(0, seteuid(65534));
  const bool planted = symlink(Path("mine/notes.txt").c_str(), (shared + "/silicon.pgrid").c_str()) == 0 &&
                       symlink(Path("mine/planted.fba").c_str(), (shared + "/silicon.fba").c_str()) == 0;
  ASSERT_EQ(0, seteuid(0));
  ASSERT_TRUE(planted);
  const std::vector<std::string> names = Names("shared");
  const std::string before = Stamps({"mine/notes.txt"});
  const std::string refused =
      " (a symbolic link of another user in a sticky folder that everyone may write, which is not followed); the "
      "analysis is not started.\nPress Enter key to exit.\n";

  std::string out;
  EXPECT_EQ(1, program_run::Korvane(shared, "silicon.prf", out, "</dev/null", "../output.txt")) << out;
  EXPECT_EQ(out, "Cannot write the result file " + shared + "/silicon.pgrid" + refused);
  // The dangling link alone.
  ASSERT_EQ(0, unlink((shared + "/silicon.pgrid").c_str()));
  EXPECT_EQ(1, program_run::Korvane(shared, "silicon.prf", out, "</dev/null", "../output.txt")) << out;
  EXPECT_EQ(out, "Cannot write the result file " + shared + "/silicon.fba" + refused);

  EXPECT_EQ(Stamps({"mine/notes.txt"}), before);
  EXPECT_EQ(Names("mine"), (std::vector<std::string>{".", "..", "notes.txt"}));
  std::vector<std::string> left = names;
  left.erase(std::find(left.begin(), left.end(), "silicon.pgrid"));
  EXPECT_EQ(Names("shared"), left);
}

// Writes that fail half-way (a file-size limit, lowered once the checks
// before the analysis have passed, stands in for a disk that fills during
// the run) leave every earlier result as it was, and no temporary file.
TEST_F(BadInputProgram, FailedWritesLeaveEarlierResultsWhole) {
  if (sanitizer_build::kThreadSanitized) GTEST_SKIP() << sanitizer_build::kNoFileSizeLimit;
  WriteFile(Path("silicon.mem"), mem_);
  WriteFile(Path("silicon.prf"), Conditions(0, 0));
  WriteEarlierResults();
  // The limit holds for korvane alone; its messages pass through a pipe.
  const std::string cmd = "cd '" + dir_ + "' && { (LD_PRELOAD='" + std::string(KORVANE_LOWER_FILE_SIZE_LIMIT) +
                          "' ASAN_OPTIONS=verify_asan_link_order=0 KORVANE_TEST_FILE_SIZE=2048 LC_ALL=C "
                          "OMP_NUM_THREADS=2 exec '" +
                          KORVANE_EXE + "' silicon.prf </dev/null 2>&1); echo \"status $?\"; } | cat >'" +
                          Path("log.txt") + "'";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  const std::string out = ReadFile(Path("log.txt"));
  EXPECT_NE(out.find("\nstatus 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Failed to write " + Path("silicon.out")), std::string::npos) << out;
  EXPECT_NE(out.find("Failed to write " + Path("silicon.pgrid")), std::string::npos) << out;
  EXPECT_EQ(ReadFile(Path("silicon.out")), "earlier silicon.out\n");
  EXPECT_EQ(ReadFile(Path("silicon.pgrid")), "earlier silicon.pgrid\n");
  EXPECT_EQ(ReadFile(Path("silicon_eps.raw")), "earlier silicon_eps.raw\n");  // not written without its report
  ExpectNoTemporaries();
}

// The algorithm 7 runs nothing, and says so before it writes its files.
TEST_F(BadInputProgram, AlgorithmSevenSaysItRunsNoAnalysis) {
  WriteFile(Path("silicon.mem"), mem_);
  WriteFile(Path("silicon.prf"), Conditions(0, 7));
  std::string out;
  EXPECT_EQ(0, program_run::Korvane(dir_, "silicon.prf", out));
  EXPECT_NE(out.find("The algorithm 7 runs no analysis: the result files are written with the densities of cycle 0."),
            std::string::npos)
      << out;
}

// A densities file refused as the restart is kept, not overwritten: beside
// itself under the first free ".refused" name, never replacing a file.
// Behind a link it is the file the link leads to that is kept, beside that
// file; the link stays, and the new densities are written through it.
struct RefusedRestart {
  const char* name;
  const char* densities;  // where the refused bytes stand, from the run's folder
  const char* taken;      // a name for them already in use, or null
  const char* kept;       // where they are kept, from the run's folder
};

void PrintTo(const RefusedRestart& c, std::ostream* os) { *os << c.name; }

class RefusedRestartFile : public BadInputProgram, public ::testing::WithParamInterface<RefusedRestart> {};

TEST_P(RefusedRestartFile, IsKeptAndTheNewDensitiesWritten) {
  const RefusedRestart& c = GetParam();
  const std::string run = Path("run") + "/";
  ASSERT_EQ(0, mkdir(Path("run").c_str(), 0755));
  ASSERT_EQ(0, mkdir(Path("other").c_str(), 0755));
  WriteFile(run + "silicon.mem", mem_);
  WriteFile(run + "silicon.prf", Conditions(1, 0));
  WriteFile(run + c.densities, "not a densities file\n");
  const bool linked = std::string(c.densities) != "silicon.pgrid";
  if (linked) {
    ASSERT_EQ(0, symlink(c.densities, (run + "silicon.pgrid").c_str()));
  }
  if (c.taken != nullptr) WriteFile(run + c.taken, "kept before\n");
  std::string out;
  EXPECT_EQ(0, program_run::Korvane(Path("run"), "silicon.prf", out, "</dev/null", "../output.txt")) << out;
  EXPECT_NE(out.find("The calculation will be started from flat densities."), std::string::npos) << out;
  EXPECT_NE(out.find("The densities file " + run + "silicon.pgrid was refused as the start densities; it is kept as " +
                     run + c.kept + ".\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(ReadFile(run + c.kept), "not a densities file\n");
  if (c.taken != nullptr) {
    EXPECT_EQ(ReadFile(run + c.taken), "kept before\n");
  }
  const std::string densities = ReadFile(run + c.densities);
  EXPECT_GT(densities.size(), 152u);
  EXPECT_EQ(densities.substr(0, 4), std::string("\3\0\0\0", 4));
  if (linked) {
    char text[256] = {};
    EXPECT_GT(readlink((run + "silicon.pgrid").c_str(), text, sizeof text - 1), 0);
    EXPECT_STREQ(text, c.densities);
  }
  EXPECT_TRUE(test_files::TemporaryFiles(Path("run")).empty());
  EXPECT_TRUE(test_files::TemporaryFiles(Path("other")).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedRestartFile,
    ::testing::Values(RefusedRestart{"PlainFile", "silicon.pgrid", nullptr, "silicon.pgrid.refused"},
                      RefusedRestart{"KeptNameTaken", "silicon.pgrid", "silicon.pgrid.refused",
                                     "silicon.pgrid.refused.1"},
                      RefusedRestart{"BehindARelativeLink", "../other/t.pgrid", nullptr, "../other/t.pgrid.refused"}),
    [](const ::testing::TestParamInfo<RefusedRestart>& info) { return std::string(info.param.name); });

// Names resolve against the current folder however long its path.
TEST_F(BadInputProgram, CurrentFolderOfAnyLength) {
  std::string deep = dir_;
  const std::string part(200, 'd');
  while (deep.size() < 2600) {
    deep += "/" + part;
    ASSERT_EQ(0, mkdir(deep.c_str(), 0755)) << deep.size();
  }
  WriteFile(deep + "/silicon.mem", mem_);
  WriteFile(deep + "/silicon.prf", Conditions(0, 0));
  std::string out;
  EXPECT_EQ(0, program_run::Korvane(deep, "silicon.prf", out)) << out;
  EXPECT_FALSE(ReadFile(deep + "/silicon.out").empty());
}

}  // namespace
