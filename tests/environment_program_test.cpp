// The program in the environments users start it in: through a symbolic link
// in another folder, with an empty argv[0], through the dynamic loader, with
// tables missing, under a runtime allowed to shrink its thread teams, with
// thread counts it cannot take, and under a locale whose case rules are not
// ASCII's.

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "example_run.h"
#include "test_files.h"

extern char** environ;

namespace {

using test_files::ReadFile;
using test_files::WriteFile;

// The folder of the built program, where its tables are copied by the build.
std::string BuildDir() {
  const std::string exe = KORVANE_EXE;
  return exe.substr(0, exe.rfind('/') + 1);
}

// What becomes of the program's file as it starts: it stays, it is deleted
// (the program runs from an open descriptor), or a new file is renamed over
// it (a rebuild while it starts; the new file is exe + ".new").
enum class AtStart { kKept, kDeleted, kReplaced };

struct Launch {
  std::string exe;    // the file executed
  std::string argv0;  // what the program is told it was started as
  std::vector<std::string> args;
  std::vector<std::string> env;  // NAME=value, over the test's own environment
  bool one_processor = false;    // bound to a single processor
  std::vector<std::string> unset = {};  // names taken out of the test's environment
  AtStart file = AtStart::kKept;
};

// Runs the launch in dir, standard input closed, C locale and two threads
// unless env says otherwise; output and errors land in dir/output.txt and in
// out. Returns the exit status, -1 when the program did not exit normally.
int Launched(const std::string& dir, const Launch& l, std::string& out) {
  // The launch's own variables, then the defaults, then the test's
  // environment, each name once.
  std::vector<std::string> env;
  std::vector<std::string> candidates = l.env;
  candidates.push_back("LC_ALL=C");
  candidates.push_back("OMP_NUM_THREADS=2");
  for (char** e = environ; *e != nullptr; ++e) candidates.push_back(*e);
  for (const std::string& name : l.unset) env.push_back(name + "=");
  const std::size_t taken_out = env.size();
  for (const std::string& var : candidates) {
    const std::string name = var.substr(0, var.find('=') + 1);
    bool given = false;
    for (const std::string& g : env) given = given || g.compare(0, name.size(), name) == 0;
    if (!given) env.push_back(var);
  }
  env.erase(env.begin(), env.begin() + static_cast<long>(taken_out));
  std::vector<char*> envp, argv;
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  std::string argv0 = l.argv0;
  std::vector<std::string> args = l.args;
  argv.push_back(&argv0[0]);
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  const std::string capture = dir + "/output.txt";

  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "r", stdin) || !freopen(capture.c_str(), "w", stdout) ||
        dup2(fileno(stdout), 2) < 0)
      _exit(125);
    if (l.one_processor) {
      cpu_set_t set;
      CPU_ZERO(&set);
      if (sched_getaffinity(0, sizeof set, &set) != 0) _exit(125);
      int first = 0;
      while (!CPU_ISSET(first, &set)) ++first;
      CPU_ZERO(&set);
      CPU_SET(first, &set);
      if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(125);
    }
    if (l.file != AtStart::kKept) {
      const int fd = open(l.exe.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) _exit(125);
      const bool gone = l.file == AtStart::kDeleted ? unlink(l.exe.c_str()) == 0
                                                    : rename((l.exe + ".new").c_str(), l.exe.c_str()) == 0;
      if (!gone) _exit(125);
      fexecve(fd, argv.data(), envp.data());
      _exit(126);
    }
    execve(l.exe.c_str(), argv.data(), envp.data());
    _exit(126);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  out = ReadFile(capture);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A scratch folder with a short silicon run (a few cycles) in run/.
class Environment : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test_files::MakeTempDir("korvane_env");
    ASSERT_FALSE(root_.empty());
    run_ = root_ + "/run";
    ASSERT_EQ(0, system(("mkdir '" + run_ + "' '" + root_ + "/bin'").c_str()));
    prf_ = example_run::WriteShortRun(run_, "silicon", 4);
    ASSERT_FALSE(prf_.empty());
  }
  void TearDown() override { test_files::RemoveDir(root_); }

  // The built program copied into bin/ with the given tables from the build.
  std::string CopyProgram(const std::vector<std::string>& tables) {
    const std::string bin = root_ + "/bin/";
    std::string cmd = "cp '" + std::string(KORVANE_EXE) + "' '" + bin + "korvane'";
    for (const std::string& t : tables) cmd += " && cp '" + BuildDir() + t + "' '" + bin + "'";
    EXPECT_EQ(0, system(cmd.c_str()));
    return bin + "korvane";
  }

  std::string root_, run_, prf_;
};

const std::vector<std::string> kOtherTables = {"elements.ini", "asfdc"};

// A completed run of the silicon conditions, which reached its results.
void ExpectCompletedRun(int rc, const std::string& out) {
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(out.find("Error"), std::string::npos) << out;
  EXPECT_NE(out.find("  Result files:\n"), std::string::npos) << out;
}

// ------------------------------------------------------------ the tables

TEST_F(Environment, TablesAreFoundBesideTheRealExecutable) {
  // A link in a folder without tables, started by its path and through PATH.
  ASSERT_EQ(0, symlink(KORVANE_EXE, (root_ + "/bin/korvane").c_str()));
  std::string out;
  ExpectCompletedRun(Launched(run_, {root_ + "/bin/korvane", root_ + "/bin/korvane", {prf_}, {}}, out), out);
  ExpectCompletedRun(Launched(run_, {root_ + "/bin/korvane", "korvane", {prf_}, {"PATH=" + root_ + "/bin"}}, out), out);
  // Started with an empty argv[0], the program still knows where it lies.
  ExpectCompletedRun(Launched(run_, {KORVANE_EXE, "", {prf_}, {}}, out), out);
}

TEST_F(Environment, TablesInstalledUnderShareAreFound) {
  const std::string exe = CopyProgram({});
  ASSERT_EQ(0, system(("mkdir -p '" + root_ + "/share/korvane' && cp '" + BuildDir() + "'*.dat '" + BuildDir() +
                       "elements.ini' '" + BuildDir() + "asfdc' '" + root_ + "/share/korvane/'")
                          .c_str()));
  std::string out;
  ExpectCompletedRun(Launched(run_, {exe, "korvane", {prf_}, {"PATH=" + root_ + "/bin"}}, out), out);
}

// A missing ordinary table ends the run after its own message; the data set,
// which is sound, is not blamed for a setting the tables lack.
TEST_F(Environment, MissingTableEndsTheRunWithItsOwnMessage) {
  const std::string bin = root_ + "/bin/", share = root_ + "/share/korvane/";
  struct Case {
    std::vector<std::string> tables;
    const char* missing;
  } cases[] = {
      {{}, "spgro.dat"},
      {{"spgro.dat", "mspgr.dat", "wyckoff.dat"}, "spgra.dat"},
      // The loader opens this one quietly; the run still names it.
      {{"spgro.dat", "spgra.dat", "mspgr.dat"}, "wyckoff.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    std::vector<std::string> tables = c.tables;
    tables.insert(tables.end(), kOtherTables.begin(), kOtherTables.end());
    ASSERT_EQ(0, system(("rm -f '" + bin + "'*").c_str()));
    const std::string exe = CopyProgram(tables);
    std::string out;
    EXPECT_EQ(Launched(run_, {exe, exe, {prf_}, {}}, out), 1) << out;
    EXPECT_EQ(out, "Failed to open (" + std::string(c.missing) + ").\nLooked for it at " + bin + c.missing + " and " +
                       share + c.missing + ".\nPress Enter key to exit.\n");
  }
}

// Started from a program file deleted as it starts (from an open descriptor)
// or replaced by a rebuild, the program finds the tables beside the file it
// was started from, however argv[0] names it; with the tables missing, the
// message names their real places.
TEST_F(Environment, TablesAreFoundBesideAProgramFileGoneAsItStarts) {
  const std::string bin = root_ + "/bin/", share = root_ + "/share/korvane/";
  const std::string exe = bin + "korvane";
  std::vector<std::string> all = {"spgro.dat", "spgra.dat", "mspgr.dat", "wyckoff.dat"};
  all.insert(all.end(), kOtherTables.begin(), kOtherTables.end());
  struct Case {
    AtStart file;
    std::string argv0;
    bool tables;
  } cases[] = {
      {AtStart::kDeleted, exe, true},
      {AtStart::kDeleted, "korvane", true},
      {AtStart::kDeleted, "", true},
      {AtStart::kReplaced, exe, true},
      {AtStart::kDeleted, exe, false},
      {AtStart::kReplaced, "korvane", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file == AtStart::kDeleted ? "deleted" : "replaced") + ", argv[0] \"" + c.argv0 +
                 "\"" + (c.tables ? "" : ", no tables"));
    ASSERT_EQ(0, system(("rm -f '" + bin + "'*").c_str()));
    ASSERT_EQ(exe, CopyProgram(c.tables ? all : kOtherTables));
    if (c.file == AtStart::kReplaced) {
      ASSERT_EQ(0, system(("cp '" + exe + "' '" + exe + ".new'").c_str()));
    }
    Launch l{exe, c.argv0, {prf_}, {}};
    l.file = c.file;
    std::string out;
    const int rc = Launched(run_, l, out);
    if (c.tables) {
      ExpectCompletedRun(rc, out);
    } else {
      EXPECT_EQ(rc, 1) << out;
      EXPECT_EQ(out, "Failed to open (spgro.dat).\nLooked for it at " + bin + "spgro.dat and " + share +
                         "spgro.dat.\nPress Enter key to exit.\n");
    }
  }
}

// Without the magnetic table only magnetic settings are missing: an ordinary
// data set runs, after the table's message.
TEST_F(Environment, MissingMagneticTableLetsOrdinaryDataSetsRun) {
  std::vector<std::string> tables = {"spgro.dat", "spgra.dat", "wyckoff.dat"};
  tables.insert(tables.end(), kOtherTables.begin(), kOtherTables.end());
  const std::string exe = CopyProgram(tables);
  std::string out;
  const int rc = Launched(run_, {exe, exe, {prf_}, {}}, out);
  EXPECT_EQ(out.rfind("Failed to open (mspgr.dat).\nLooked for it at ", 0), 0u) << out;
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("  Result files:\n"), std::string::npos) << out;
}

// ------------------------------------------------------------ the loader

// The program interpreter an executable names (its PT_INTERP segment):
// the dynamic loader that starts it. Empty when it names none.
std::string Interpreter(const std::string& exe) {
  const std::string elf = ReadFile(exe);
  Elf64_Ehdr eh;
  if (elf.size() < sizeof eh) return "";
  std::memcpy(&eh, elf.data(), sizeof eh);
  for (int i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph;
    const std::size_t at = eh.e_phoff + static_cast<std::size_t>(i) * eh.e_phentsize;
    if (at + sizeof ph > elf.size()) return "";
    std::memcpy(&ph, elf.data() + at, sizeof ph);
    if (ph.p_type == PT_INTERP && ph.p_offset + ph.p_filesz <= elf.size())
      return std::string(elf.c_str() + ph.p_offset);
  }
  return "";
}

// Started by the dynamic loader ("ld.so korvane x.prf"), the program runs as
// itself, with no variable to set: without a wait policy or spin count, where
// the program would otherwise start itself again, it must not start the
// loader in its place, and it finds its tables beside its own file, not
// beside the loader. Its results are those of a direct start.
TEST_F(Environment, RunsAsItselfThroughTheDynamicLoader) {
  const std::string loader = Interpreter(KORVANE_EXE);
  ASSERT_FALSE(loader.empty());
  const char* const results[] = {".pgrid", ".fba", "_eps.raw"};
  const std::string base = prf_.substr(0, prf_.rfind('.'));
  const std::vector<std::string> own_choice = {"OMP_WAIT_POLICY", "GOMP_SPINCOUNT"};
  std::string out;
  Launch direct{KORVANE_EXE, KORVANE_EXE, {prf_}, {"OMP_NUM_THREADS=3"}};
  direct.unset = own_choice;
  ExpectCompletedRun(Launched(run_, direct, out), out);
  std::vector<std::string> first;
  for (const char* r : results) first.push_back(ReadFile(base + r));

  Launch loaded{loader, loader, {KORVANE_EXE, prf_}, {"OMP_NUM_THREADS=3"}};
  loaded.unset = own_choice;
  ExpectCompletedRun(Launched(run_, loaded, out), out);
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_FALSE(first[i].empty()) << results[i];
    EXPECT_TRUE(first[i] == ReadFile(base + results[i])) << results[i] << " differs from the direct run";
  }
}

// ------------------------------------------------------------ thread count

// A runtime allowed to shrink its teams (OMP_DYNAMIC) on a busy machine, here
// one bound to a single processor, still runs on the threads asked for: the
// result files are those of a fixed run, and the report names the count.
TEST_F(Environment, DynamicThreadTeamsKeepTheAskedThreadCount) {
  const char* const results[] = {".pgrid", ".fba", "_eps.raw"};
  const std::string base = prf_.substr(0, prf_.rfind('.'));
  std::string out;
  ASSERT_EQ(0, Launched(run_, {KORVANE_EXE, KORVANE_EXE, {prf_}, {"OMP_NUM_THREADS=3", "OMP_DYNAMIC=false"}}, out)) << out;
  std::vector<std::string> fixed;
  for (const char* r : results) fixed.push_back(ReadFile(base + r));
  const std::string report = ReadFile(base + ".out");
  EXPECT_NE(report.find("\n Threads: 3\n"), std::string::npos) << report.substr(0, 200);

  Launch dynamic{KORVANE_EXE, KORVANE_EXE, {prf_}, {"OMP_NUM_THREADS=3", "OMP_DYNAMIC=true"}};
  dynamic.one_processor = true;
  ASSERT_EQ(0, Launched(run_, dynamic, out)) << out;
  EXPECT_NE(ReadFile(base + ".out").find("\n Threads: 3\n"), std::string::npos) << ReadFile(base + ".out");
  for (std::size_t i = 0; i < fixed.size(); ++i) {
    EXPECT_FALSE(fixed[i].empty()) << results[i];
    EXPECT_TRUE(fixed[i] == ReadFile(base + results[i])) << results[i] << " differs from the fixed run";
  }
}

// The count the report's third line names ("Threads: N"); -1 without it.
int ReportedThreads(const std::string& report) {
  const std::string key = "\n Threads: ";
  const std::size_t at = report.find(key);
  return at == std::string::npos ? -1 : std::atoi(report.c_str() + at + key.size());
}

// The largest count a run takes: 1024, or the processors this test may use.
int ThreadBound() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int procs = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return procs > 1024 ? procs : 1024;
}

// OMP_NUM_THREADS as users set it. A value that is no thread count is ignored
// (the run fits its own count, as without the variable), one far too large is
// lowered before the runtime makes a team; either is said once, whether or
// not the program starts itself again, and the runtime's own warning about a
// value it cannot read is not repeated by the second process.
TEST_F(Environment, ThreadCountVariableIsCheckedBeforeTheRuntimeTakesIt) {
  const std::string bound = std::to_string(ThreadBound());
  const std::string ignored = " is not a thread count; it is ignored.\n";
  const std::string lowered = " is more threads than a run can use; it is lowered to " + bound + ".\n";
  const int kUnset = -1, kBound = -2;  // threads as without the variable, as with the bound given
  struct Case {
    const char* value;  // nullptr: not set
    bool restart;       // the program starts itself again (no wait policy of the user's)
    std::string line;   // after "OMP_NUM_THREADS=<value>", empty for none
    int threads;
  } cases[] = {
      {nullptr, true, "", kUnset},
      {"3", true, "", 3},
      {" 3 ", true, "", 3},
      {"4,2", true, "", 4},  // a count per nesting level: the first is the run's
      {"0", true, ignored, kUnset},
      {"-1", true, ignored, kUnset},
      {"abc", true, ignored, kUnset},
      {"", true, ignored, kUnset},
      {"2x", true, ignored, kUnset},
      {"4,0", true, ignored, kUnset},
      {"abc", false, ignored, kUnset},
      {bound.c_str(), true, "", kBound},
      {"100000", true, lowered, kBound},
      {"100000", false, lowered, kBound},
  };
  const std::string report = prf_.substr(0, prf_.rfind('.')) + ".out";
  int unset_threads = 0, bound_threads = 0;
  for (const Case& c : cases) {
    const std::string value = c.value == nullptr ? "(not set)" : c.value;
    SCOPED_TRACE("OMP_NUM_THREADS=" + value + (c.restart ? "" : ", not started again"));
    Launch l{KORVANE_EXE, KORVANE_EXE, {prf_}, {}};
    if (c.value == nullptr) {
      l.unset.push_back("OMP_NUM_THREADS");
    } else {
      l.env.push_back("OMP_NUM_THREADS=" + value);
    }
    if (c.restart) {
      l.unset.push_back("OMP_WAIT_POLICY");
      l.unset.push_back("GOMP_SPINCOUNT");
    } else {
      l.env.push_back("GOMP_SPINCOUNT=1000");
    }
    std::remove(report.c_str());
    std::string out;
    ExpectCompletedRun(Launched(run_, l, out), out);
    if (c.line.empty()) {
      EXPECT_EQ(out.find(" thread count"), std::string::npos) << out;
    } else {
      EXPECT_EQ(test_files::Count(out, "OMP_NUM_THREADS=" + value + c.line), 1) << out;
    }
    EXPECT_LE(test_files::Count(out, "Invalid value for environment variable OMP_NUM_THREADS"), 1) << out;
    const int threads = ReportedThreads(ReadFile(report));
    if (c.value == nullptr) unset_threads = threads;
    if (c.value == bound.c_str()) bound_threads = threads;
    EXPECT_GT(threads, 0);
    EXPECT_EQ(threads, c.threads == kUnset ? unset_threads : c.threads == kBound ? bound_threads : c.threads);
  }
}

// ------------------------------------------------------------ locale

// Under a Turkish locale 'I' lowers to a dotless i: upper-case CIF tags and
// file-name keywords must still be recognised.
TEST_F(Environment, UpperCaseTagsAreReadUnderTurkishLocale) {
  const char* const locale = "tr_TR.ISO-8859-9";
  if (std::setlocale(LC_ALL, locale) == nullptr) GTEST_SKIP() << locale << " is not installed (scripts/install-deps.sh)";
  std::setlocale(LC_ALL, "C");
  // The NaCl reflections as a Patterson analysis, every tag in upper case,
  // named by an "alb" file in upper case too.
  std::string fcf = ReadFile(std::string(KORVANE_SOURCE_DIR) + "/examples/nacl/NaCl.fcf");
  std::string upper;
  std::size_t pos = 0;
  for (std::size_t at; (at = fcf.find('_', pos)) != std::string::npos;) {
    std::size_t end = fcf.find_first_of(" \t\r\n", at);
    if (end == std::string::npos) end = fcf.size();
    const bool tag = at == 0 || fcf[at - 1] == '\n' || fcf[at - 1] == ' ';
    upper += fcf.substr(pos, at - pos);
    std::string word = fcf.substr(at, end - at);
    if (tag)
      for (char& ch : word) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    upper += word;
    pos = end;
  }
  upper += fcf.substr(pos);
  ASSERT_NE(upper.find("_REFLN_INDEX_H"), std::string::npos);
  ASSERT_NE(upper.find("_EXPTL_CRYSTAL_F_000"), std::string::npos);
  WriteFile(run_ + "/NaCl.FCF", upper);
  const std::string alb = ReadFile(std::string(KORVANE_SOURCE_DIR) + "/examples/nacl/nacl.alb");
  std::string renamed = alb;
  const std::size_t at = renamed.find("NaCl.fcf");
  ASSERT_NE(at, std::string::npos);
  renamed.replace(at, 8, "NaCl.FCF");
  // A few cycles are enough.
  const std::size_t cycles = renamed.find("\n5000\n");
  ASSERT_NE(cycles, std::string::npos);
  renamed.replace(cycles, 6, "\n3\n");
  WriteFile(run_ + "/NACL.ALB", renamed);

  std::string out;
  const int rc = Launched(run_, {KORVANE_EXE, KORVANE_EXE, {"NACL.ALB"}, {std::string("LC_ALL=") + locale}}, out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(out.find("Error"), std::string::npos) << out;
  EXPECT_NE(ReadFile(run_ + "/NaCl.out").find("Space group number: 225"), std::string::npos) << out;
}

}  // namespace
