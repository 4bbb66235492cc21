// Runs of the built program in a memory control group made for the test. A
// group too small for the start (the space-group tables and the team) ends
// the run with the start's figures and status 1, never with the kernel's
// kill; a limit set to the figure that a group's refusal names lets that
// check pass, run after run, whatever the kernel's charge batches. Skipped
// where no group can be made (not root, no memory controller).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"
#include "sanitizer_build.h"
#include "test_files.h"

namespace {

constexpr double MB = 1e6;

// A memory control group of its own for a test, under the version-1 memory
// hierarchy or a version-2 one that hands the memory controller down;
// removed with the object.
class TestGroup {
 public:
  TestGroup() = default;
  TestGroup(const TestGroup&) = delete;
  TestGroup& operator=(const TestGroup&) = delete;
  ~TestGroup() { Remove(); }

  // Makes the group with the limit; the reason where it cannot, "" once made.
  std::string Make(double limit) {
    if (geteuid() != 0) return "making a control group takes root";
    std::string mount;
    bool v2 = false;
    if (!FindMemoryMount(mount, v2)) return "no cgroup file system with the memory controller";
    v2_ = v2;
    static int count = 0;
    const std::string dir = mount + "/korvane-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    if (mkdir(dir.c_str(), 0755) != 0) return "cannot make " + dir;
    dir_ = dir;
    if (!SetLimit(limit)) return "cannot set the limit of " + dir;
    // Without swap the limit is all the group may hold.
    if (v2) WriteControl("memory.swap.max", "0");
    return "";
  }

  // Sets the group's limit anew; false where it cannot be set.
  bool SetLimit(double limit) const {
    return WriteControl(v2_ ? "memory.max" : "memory.limit_in_bytes", std::to_string(static_cast<long long>(limit)));
  }

  // What the group's usage shows now, in bytes.
  double Usage() const {
    return std::atof(test_files::ReadFile(dir_ + (v2_ ? "/memory.current" : "/memory.usage_in_bytes")).c_str());
  }

  // The launcher that puts the program into the group before it starts.
  std::string Launcher() const {
    return "sh -c 'echo $$ >\"" + dir_ + "/cgroup.procs\" && exec \"$@\"' sh ";
  }

 private:
  // The mount point of the version-1 memory hierarchy, else of a version-2
  // hierarchy whose root hands the memory controller to its groups.
  static bool FindMemoryMount(std::string& mount, bool& v2) {
    std::istringstream lines(test_files::ReadFile("/proc/self/mountinfo"));
    std::string v2_mount;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream in(line);
      std::vector<std::string> f;
      for (std::string w; in >> w;) f.push_back(w);
      std::size_t dash = 6;
      while (dash < f.size() && f[dash] != "-") ++dash;
      if (dash + 3 >= f.size() || f[3] != "/") continue;
      const std::string options = "," + f[dash + 3] + ",";
      if (f[dash + 1] == "cgroup" && options.find(",memory,") != std::string::npos) {
        mount = f[4];
        v2 = false;
        return true;
      }
      if (f[dash + 1] == "cgroup2" &&
          test_files::ReadFile(f[4] + "/cgroup.subtree_control").find("memory") != std::string::npos)
        v2_mount = f[4];
    }
    if (v2_mount.empty()) return false;
    mount = v2_mount;
    v2 = true;
    return true;
  }

  bool WriteControl(const std::string& name, const std::string& value) const {
    std::ofstream out(dir_ + "/" + name);
    out << value << "\n";
    out.close();
    return static_cast<bool>(out);
  }

  // A group that a process has just left may be busy for a moment.
  void Remove() {
    if (dir_.empty()) return;
    for (int i = 0; i < 50 && rmdir(dir_.c_str()) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    dir_.clear();
  }

  std::string dir_;
  bool v2_ = false;
};

// What a case runs, in a scratch folder: the silicon example, or an "alb"
// example (P 1 with two atoms, NaCl in F m -3 m) at a grid of n^3, three
// cycles.
enum class Input { kSilicon, kP1Alb, kNaclAlb };

// Replaces the line `from` of text by `to`; false when it has none.
bool ReplaceLine(std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find("\n" + from + "\n");
  if (at == std::string::npos) return false;
  text.replace(at + 1, from.size(), to);
  return true;
}

// The folder's input; returns the argument to run, "" when it could not be
// written.
std::string PrepareInput(const std::string& dir, Input input, int grid) {
  const std::string src = std::string(KORVANE_SOURCE_DIR) + "/examples/";
  const std::string n = std::to_string(grid);
  const std::string cube = n + " " + n + " " + n;
  switch (input) {
    case Input::kSilicon:
      for (const char* f : {"silicon.mem", "silicon.prf"})
        test_files::WriteFile(dir + "/" + f, test_files::ReadFile(src + "silicon/" + f));
      return "silicon.prf";
    case Input::kP1Alb: {
      std::string alb = test_files::ReadFile(src + "p1-ffo/p1-ffo.alb");
      if (!ReplaceLine(alb, "1 1 24 24 24", "1 1 " + cube) || !ReplaceLine(alb, "1000", "3")) return "";
      test_files::WriteFile(dir + "/p1-ffo.alb", alb);
      test_files::WriteFile(dir + "/p1-ffo.ffo", test_files::ReadFile(src + "p1-ffo/p1-ffo.ffo"));
      return "p1-ffo.alb";
    }
    case Input::kNaclAlb: {
      std::string alb = test_files::ReadFile(src + "nacl/nacl.alb");
      if (!ReplaceLine(alb, "225 1 0 0 0", "225 1 " + cube) || !ReplaceLine(alb, "5000", "3")) return "";
      test_files::WriteFile(dir + "/nacl.alb", alb);
      test_files::WriteFile(dir + "/NaCl.fcf", test_files::ReadFile(src + "nacl/NaCl.fcf"));
      return "nacl.alb";
    }
  }
  return "";
}


// Runs arg in dir on `threads` threads in a fresh group with `limit`; the
// status (137 for the kernel's kill), the output in out. A reason to skip in
// skip where no group could be made.
int RunInGroup(const std::string& dir, const std::string& arg, int threads, double limit, std::string& out,
               std::string& skip) {
  TestGroup group;
  skip = group.Make(limit);
  if (!skip.empty()) return -1;
  return program_run::Korvane(dir, arg, out, "</dev/null", "output.txt", "C", threads, group.Launcher());
}

// The sanitizers' runtimes hold memory of their own that the start's figure
// is not sized for.
const char kSanitized[] = "the sanitizers' own memory does not fit these limits";

// A scratch folder for a test's runs in groups, removed after the test; a
// sanitized build skips.
class GroupRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sanitizer_build::kSanitized) GTEST_SKIP() << kSanitized;
    dir_ = test_files::MakeTempDir("korvane_group");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    if (!dir_.empty()) test_files::RemoveDir(dir_);
  }
  std::string dir_;
};

struct StartCase {
  const char* name;
  Input input;
  int grid;
  double limit;
  int threads;
};

class StartInAGroup : public GroupRuns, public ::testing::WithParamInterface<StartCase> {};

// A group too small for the tables: refused with the start's figures and
// status 1, where the kernel killed the run while the tables loaded; a
// limit set to the figure lets the start pass, and the run goes on to its
// next check without a kill.
TEST_P(StartInAGroup, TooSmallIsRefusedWithItsFiguresAndTheFigureLetsItStart) {
  const StartCase& c = GetParam();
  const std::string arg = PrepareInput(dir_, c.input, c.grid);
  ASSERT_FALSE(arg.empty());
  std::string out, skip;
  const int rc = RunInGroup(dir_, arg, c.threads, c.limit, out, skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  EXPECT_EQ(rc, 1) << out;
  const char* const want[] = {"Not enough memory to start the run: it needs at least ", " MB, this process may use ",
                              " MB (memory limit of its control group).\n", "Press Enter key to exit."};
  std::size_t at = 0;
  for (const char* w : want) {
    at = out.find(w, at);
    EXPECT_NE(at, std::string::npos) << "\"" << w << "\" in\n" << out;
    if (at == std::string::npos) break;
  }
  const double figure = program_run::NeededBytes(out);
  ASSERT_GT(figure, c.limit) << out;
  const int again = RunInGroup(dir_, arg, c.threads, figure, out, skip);
  EXPECT_TRUE(again == 0 || again == 1) << "status " << again << " at " << figure << "\n" << out;
  EXPECT_EQ(out.find("Not enough memory to start the run"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, StartInAGroup,
    ::testing::Values(StartCase{"Silicon1MBOneThread", Input::kSilicon, 0, 1 * MB, 1},
                      StartCase{"Silicon8MBEightThreads", Input::kSilicon, 0, 8 * MB, 8},
                      StartCase{"Alb14MBOneThread", Input::kP1Alb, 24, 14 * MB, 1},
                      StartCase{"Alb14MBEightThreads", Input::kP1Alb, 24, 14 * MB, 8}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

struct FigureCase {
  const char* name;
  Input input;
  int grid;
  int threads;
  const char* refusal;  // the check whose figure is set
};

class FigureInAGroup : public GroupRuns, public ::testing::WithParamInterface<FigureCase> {};

// The figure a group's refusal names does not move with what the group
// happens to hold beside the process: with the limit set to it, the check
// passes in every run, and the run completes.
TEST_P(FigureInAGroup, ALimitSetToItPassesRunAfterRun) {
  const FigureCase& c = GetParam();
  const std::string arg = PrepareInput(dir_, c.input, c.grid);
  ASSERT_FALSE(arg.empty());
  std::string out, skip;
  // 20 MB: past the start, short of the grid.
  const int rc = RunInGroup(dir_, arg, c.threads, 20 * MB, out, skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  ASSERT_EQ(rc, 1) << out;
  ASSERT_NE(out.find(c.refusal), std::string::npos) << out;
  ASSERT_NE(out.find("(memory limit of its control group)"), std::string::npos) << out;
  const double figure = program_run::NeededBytes(out);
  ASSERT_GT(figure, 20 * MB) << out;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1) + " at " + std::to_string(figure));
    EXPECT_EQ(RunInGroup(dir_, arg, c.threads, figure, out, skip), 0) << out;
    EXPECT_EQ(out.find(c.refusal), std::string::npos) << out;
    EXPECT_NE(out.find("Result files:"), std::string::npos) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FigureInAGroup,
    ::testing::Values(FigureCase{"AlbGrid64FourThreads", Input::kP1Alb, 64, 4,
                                 "The grid (64 X 64 X 64) does not fit into memory"},
                      FigureCase{"NaclGrid96EightThreads", Input::kNaclAlb, 96, 8,
                                 "The grid (96 X 96 X 96) does not fit into memory"}),
    [](const ::testing::TestParamInfo<FigureCase>& info) { return std::string(info.param.name); });

// A run whose peak in the group lies well below the limit is not refused:
// the silicon example holds about 17 MB in its group at its peak on eight
// threads, and runs in 24 MB.
using RunInAGroup = GroupRuns;

TEST_F(RunInAGroup, APeakWellBelowTheLimitRuns) {
  const std::string arg = PrepareInput(dir_, Input::kSilicon, 0);
  ASSERT_FALSE(arg.empty());
  std::string out, skip;
  const int rc = RunInGroup(dir_, arg, 8, 24 * MB, out, skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("Result files:"), std::string::npos) << out;
}

// Another process in a run's group that holds `megabytes` of memory it has
// written; ended with the object.
class Holder {
 public:
  Holder() = default;
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() {
    if (pid_ > 0) kill(pid_, SIGKILL);
  }

  // Starts it in the group; "" once its memory is written, else why not.
  std::string Start(const TestGroup& group, const std::string& dir, double megabytes) {
    const std::string ready = dir + "/holder.ready";
    const std::string pid_file = dir + "/holder.pid";
    const std::string cmd = group.Launcher() + "'" + std::string(KORVANE_HOLD_MEMORY) + "' " +
                            std::to_string(megabytes) + " '" + ready + "' </dev/null >/dev/null 2>&1 & echo $! >'" +
                            pid_file + "'";
    if (std::system(cmd.c_str()) != 0) return "the holder could not be started";
    pid_ = std::atoi(test_files::ReadFile(pid_file).c_str());
    struct stat st;
    for (int i = 0; i < 500 && stat(ready.c_str(), &st) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return stat(ready.c_str(), &st) == 0 ? "" : "the holder did not write its memory";
  }

  // Whether it still runs: the kernel's kill leaves no process, or one that
  // has ended and waits to be reaped.
  bool Alive() const {
    const std::string stat = test_files::ReadFile("/proc/" + std::to_string(pid_) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
  }

 private:
  pid_t pid_ = 0;
};

struct SharedCase {
  const char* name;
  double held_mb;  // what the other process in the group writes
};

class SharedGroup : public GroupRuns, public ::testing::WithParamInterface<SharedCase> {};

// A group shared with another process: what that process holds is counted
// as it is, so that no limit lets a run start that the kernel then kills,
// or that makes the kernel kill the other process. Every run is either
// refused (status 1) or completes, at limits on both sides of the figure;
// and a limit raised by the shortfall that a refusal names lets the run
// complete.
TEST_P(SharedGroup, NoLimitEndsInAKill) {
  const SharedCase& c = GetParam();
  const std::string arg = PrepareInput(dir_, Input::kSilicon, 0);
  ASSERT_FALSE(arg.empty());
  TestGroup group;
  const std::string skip = group.Make((c.held_mb + 100) * MB);
  if (!skip.empty()) GTEST_SKIP() << skip;
  Holder holder;
  ASSERT_EQ(holder.Start(group, dir_, c.held_mb), "");
  // What the group holds with the holder alone (and the kernel's batches).
  const double settled = group.Usage() + 3 * MB;
  auto run = [&](double limit, std::string& out) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    EXPECT_TRUE(group.SetLimit(limit));
    const int rc = program_run::Korvane(dir_, arg, out, "</dev/null", "output.txt", "C", 8, group.Launcher());
    EXPECT_TRUE(rc == 0 || rc == 1) << "status " << rc << "\n" << out;
    EXPECT_TRUE(holder.Alive()) << "the other process was killed\n" << out;
    // A run of several threads is still giving its memory back for some
    // milliseconds after its status is known: the next run waits for that,
    // as a user's next run would not start so soon.
    for (int i = 0; i < 250 && group.Usage() > settled; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return rc;
  };
  // 10 MB beside the holder's memory: short of the start. Raised by the
  // shortfall named until the run completes (the start's check, then the
  // grid's, which asks for more).
  double limit = (c.held_mb + 10) * MB;
  std::string out;
  int rc = 1;
  for (int step = 0; step < 4 && rc == 1 && !HasFailure(); ++step) {
    rc = run(limit, out);
    if (rc != 1) break;
    ASSERT_NE(out.find("(memory limit of its control group)"), std::string::npos) << out;
    const double shortfall = program_run::NeededBytes(out) - program_run::AllowedBytes(out);
    ASSERT_GT(shortfall, 0.0) << out;
    limit += shortfall;
  }
  ASSERT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("Result files:"), std::string::npos) << out;
  // Below the figure, where a check that credited the other process with
  // charge batches it does not have let runs start that the kernel killed.
  for (double below = 0.25 * MB; below <= 2.5 * MB && !HasFailure(); below += 0.25 * MB) run(limit - below, out);
}

INSTANTIATE_TEST_SUITE_P(Runs, SharedGroup,
                         ::testing::Values(SharedCase{"Holds8MB", 8}, SharedCase{"Holds24MB", 24}),
                         [](const ::testing::TestParamInfo<SharedCase>& info) { return std::string(info.param.name); });

}  // namespace
