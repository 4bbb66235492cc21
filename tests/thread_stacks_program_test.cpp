// Runs of the built program with the thread stacks that the OpenMP runtime
// takes, and under a small stack limit. A stack size the runtime rejects or
// finds below its minimum leaves its default stacks, and the team's check
// counts those: a run that fits them runs, and one that does not ends with
// the program's message, never with the runtime's "Thread creation failed".
// Stacks that the kernel does not map (beyond the machine's memory and swap,
// or beyond the address space: OMP_STACKSIZE=-1B is 2^64 - 1 bytes), from
// either variable or from a stack limit that the thread library's default
// follows, end the run with the program's message, which names the setting.
// So do stacks of OMP_STACKSIZE that an address-space limit leaves no room
// for, with a size that the team's check then lets start.
// A stack limit below what a run needs ends it with a message before
// anything is read, instead of a segmentation fault; one at that need runs,
// with its plans measured and with them read back. Memory that runs out on
// a worker whose stack is the runtime's least ends the run with the
// program's message, not a segmentation fault.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "program_run.h"
#include "sanitizer_build.h"
#include "test_files.h"

namespace {

std::string CopyExample(const std::string& dir, const std::string& name, const std::vector<std::string>& files) {
  const std::string src = std::string(KORVANE_SOURCE_DIR) + "/examples/" + name + "/";
  for (const std::string& f : files) test_files::WriteFile(dir + "/" + f, test_files::ReadFile(src + f));
  return "'" + dir + "/" + files.back() + "'";
}

// The names of the plan files kept in the runs' cache folder (not their lock).
std::vector<std::string> KeptPlans(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir((program_run::CacheFolder(dir) + "/korvane").c_str())) {
    while (const dirent* e = readdir(d))
      if (const std::string name = e->d_name; name.rfind("fftw-wisdom-", 0) == 0 &&
                                               name.find(".lock") == std::string::npos)
        names.push_back(name);
    closedir(d);
  }
  return names;
}

void ExpectInOrder(const std::string& out, const std::vector<std::string>& want) {
  std::size_t at = 0;
  for (const std::string& w : want) {
    at = out.find(w, at);
    EXPECT_NE(at, std::string::npos) << "\"" << w << "\" in\n" << out;
    if (at == std::string::npos) return;
  }
}

struct TeamStackCase {
  const char* name;
  const char* stacksize;  // OMP_STACKSIZE
  int threads;
  long long kilobytes;    // the address-space limit
  int status;
  std::vector<std::string> want;  // in the output, in this order
};

class TeamStacks : public ::testing::TestWithParam<TeamStackCase> {};

TEST_P(TeamStacks, CountsTheStacksTheRuntimeTakes) {
  if (sanitizer_build::kSanitized) GTEST_SKIP() << sanitizer_build::kNoAddressSpaceLimit;
  const TeamStackCase& c = GetParam();
  const std::string dir = test_files::MakeTempDir("korvane_stacks");
  ASSERT_FALSE(dir.empty());
  const std::string arg = CopyExample(dir, "silicon", {"silicon.mem", "silicon.prf"});
  const std::string bytes = std::to_string(c.kilobytes * 1024);
  const std::string launcher =
      std::string("timeout 120 env OMP_STACKSIZE='") + c.stacksize + "' prlimit --as=" + bytes + ":" + bytes + " ";
  std::string out;
  EXPECT_EQ(program_run::Korvane(dir, arg, out, "</dev/null", "output.txt", "C", c.threads, launcher), c.status)
      << out;
  ExpectInOrder(out, c.want);
  EXPECT_EQ(out.find("Thread creation failed"), std::string::npos) << out;
  EXPECT_EQ(out.find("Segmentation"), std::string::npos) << out;
  test_files::RemoveDir(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TeamStacks,
    ::testing::Values(
        // Values the runtime rejects leave it its default stacks of 8 MB,
        // which fit under about 1 GB; read at face value they would be
        // zettabytes.
        TeamStackCase{"RejectedNumberBeyond64Bits", "99999999999999999999", 4, 1000000, 0,
                      {"The constraints have been satisfied"}},
        TeamStackCase{"RejectedGigabytesThatOverflow", "17179869184G", 4, 1000000, 0,
                      {"The constraints have been satisfied"}},
        TeamStackCase{"RejectedKilobytesThatOverflow", "18014398509481984K", 4, 1000000, 0,
                      {"The constraints have been satisfied"}},
        // Below the runtime's minimum: 8 MB stacks, not 5 KB, which seven
        // workers do not have under 60 MB.
        TeamStackCase{"BelowTheMinimumRefused", "1024B", 8, 60000, 1,
                      {"Not enough memory to start 8 threads: it needs at least ", " MB, this process may use ",
                       "(address-space limit); the analysis will need more once the data set has been read.\n",
                       "Press Enter key to exit."}},
        // A size the runtime takes is counted as it is: seven 1 MB stacks
        // fit where seven of 8 MB do not.
        TeamStackCase{"SmallStacksFit", "1M", 8, 140000, 0, {"The constraints have been satisfied"}},
        // Stacks the user asked for that the kernel maps but the limit does
        // not leave room for: the setting, and the size that fits.
        TeamStackCase{"AboveTheLimitNamesTheSetting", "200M", 4, 500000, 1,
                      {"Not enough memory to start 4 threads: their 3 stacks of 210 MB (OMP_STACKSIZE=200M) take "
                       "630 MB, more than the address-space limit leaves, ",
                       " MB; set OMP_STACKSIZE to ",
                       "M or less (the most that the address-space limit leaves the stacks; the analysis will need "
                       "room beside them once the data set has been read).\n",
                       "Press Enter key to exit."}}),
    [](const ::testing::TestParamInfo<TeamStackCase>& info) { return std::string(info.param.name); });

// The size that a refusal under an address-space limit names is one that the
// team's check then lets start, under the same limit: the run may still be
// refused later, for the analysis, but not for the team.
TEST(TeamStacks, TheSizeNamedUnderALimitStartsTheTeam) {
  if (sanitizer_build::kSanitized) GTEST_SKIP() << sanitizer_build::kNoAddressSpaceLimit;
  const std::string dir = test_files::MakeTempDir("korvane_stacks");
  ASSERT_FALSE(dir.empty());
  const std::string arg = CopyExample(dir, "silicon", {"silicon.mem", "silicon.prf"});
  const std::string limit = "prlimit --as=512000000 ";
  std::string out;
  EXPECT_EQ(program_run::Korvane(dir, arg, out, "</dev/null", "output.txt", "C", 4,
                                 "timeout 120 env OMP_STACKSIZE=200M " + limit),
            1)
      << out;
  const std::string remedy = "; set OMP_STACKSIZE to ";
  const std::size_t from = out.find(remedy);
  const std::size_t to = out.find(" or less", from);
  ASSERT_NE(to, std::string::npos) << out;
  const std::string size = out.substr(from + remedy.size(), to - from - remedy.size());
  SCOPED_TRACE("OMP_STACKSIZE=" + size);
  program_run::Korvane(dir, arg, out, "</dev/null", "output.txt", "C", 4,
                       "timeout 120 env OMP_STACKSIZE=" + size + " " + limit);
  EXPECT_EQ(out.find("Not enough memory to start"), std::string::npos) << out;
  EXPECT_EQ(out.find("Thread creation failed"), std::string::npos) << out;
  test_files::RemoveDir(dir);
}

// A figure of /proc/meminfo in bytes; 0 where it has none.
double MeminfoBytes(const std::string& meminfo, const std::string& key) {
  const std::size_t at = meminfo.find("\n" + key + ":");
  return at == std::string::npos ? 0.0 : std::strtod(meminfo.c_str() + at + key.size() + 2, nullptr) * 1024.0;
}

// Whether this machine's kernel maps the three worker stacks of `bytes` of
// a team of 4, read from /proc here rather than by the code under test, so
// that a check that lets every stack through fails instead of skipping:
// none beyond the address space (2^46 bytes taken); under the heuristic
// rule (0) one no larger than the memory and swap; under the strict rule
// (2) all within what the commit limit leaves; any under "always" (1), or
// where the rule cannot be read.
bool KernelMapsStacks(double bytes) {
  if (bytes > 7e13) return false;
  const std::string rule = test_files::ReadFile("/proc/sys/vm/overcommit_memory");
  const std::string meminfo = "\n" + test_files::ReadFile("/proc/meminfo");
  if (rule.rfind("0", 0) == 0) return bytes <= MeminfoBytes(meminfo, "MemTotal") + MeminfoBytes(meminfo, "SwapTotal");
  if (rule.rfind("2", 0) == 0)
    return 3 * bytes < MeminfoBytes(meminfo, "CommitLimit") - MeminfoBytes(meminfo, "Committed_AS");
  return true;
}

struct UnmappedStackCase {
  const char* name;
  const char* variable;    // OMP_STACKSIZE or GOMP_STACKSIZE; null for none
  const char* value;
  long long stack_kb;      // the stack limit; 0 leaves it
  long long address_kb;    // the address-space limit; 0 leaves it
  double bytes;            // a stack's size
  std::vector<std::string> want;  // in the output, in this order
};

class UnmappedStacks : public ::testing::TestWithParam<UnmappedStackCase> {};

TEST_P(UnmappedStacks, EndWithTheMessageThatNamesTheSetting) {
  if (sanitizer_build::kSanitized) GTEST_SKIP() << "the sanitizer runtime maps stacks and shadow of its own";
  const UnmappedStackCase& c = GetParam();
  // Within the address space, only the kernel's rule refuses a stack: a
  // machine that maps it runs the example.
  if (KernelMapsStacks(c.bytes)) GTEST_SKIP() << "this machine's kernel maps stacks of " << c.bytes << " bytes";
  const std::string dir = test_files::MakeTempDir("korvane_stacks");
  ASSERT_FALSE(dir.empty());
  const std::string arg = CopyExample(dir, "silicon", {"silicon.mem", "silicon.prf"});
  std::string launcher = "timeout 120 ";
  if (c.variable != nullptr) launcher += std::string("env ") + c.variable + "='" + c.value + "' ";
  if (c.stack_kb > 0) launcher += "prlimit --stack=" + std::to_string(c.stack_kb * 1024) + " ";
  if (c.address_kb > 0) launcher += "prlimit --as=" + std::to_string(c.address_kb * 1024) + " ";
  std::string out;
  EXPECT_EQ(program_run::Korvane(dir, arg, out, "</dev/null", "output.txt", "C", 4, launcher), 1) << out;
  ExpectInOrder(out, c.want);
  EXPECT_EQ(out.find("Thread creation failed"), std::string::npos) << out;
  // The kernel's bound, not the limit's own message.
  EXPECT_EQ(out.find("(address-space limit)"), std::string::npos) << out;
  test_files::RemoveDir(dir);
}

std::vector<std::string> WantSetting(const std::string& setting, const std::string& remedy) {
  return {"Not enough memory to start 4 threads: their ", " (" + setting + ") ", "; " + remedy, " or less.\n",
          "Press Enter key to exit."};
}

INSTANTIATE_TEST_SUITE_P(
    Runs, UnmappedStacks,
    ::testing::Values(
        UnmappedStackCase{"MinusOneByte", "OMP_STACKSIZE", "-1B", 0, 0, 1.8e19,
                          WantSetting("OMP_STACKSIZE=-1B", "set OMP_STACKSIZE to ")},
        UnmappedStackCase{"LargestNumber", "OMP_STACKSIZE", "18446744073709551615B", 0, 0, 1.8e19,
                          WantSetting("OMP_STACKSIZE=18446744073709551615B", "set OMP_STACKSIZE to ")},
        UnmappedStackCase{"GompMinusOneByte", "GOMP_STACKSIZE", "-1B", 0, 0, 1.8e19,
                          WantSetting("GOMP_STACKSIZE=-1B", "set GOMP_STACKSIZE to ")},
        UnmappedStackCase{"HundredGigabytes", "OMP_STACKSIZE", "100G", 0, 0, 100.0 * (1 << 30),
                          WantSetting("OMP_STACKSIZE=100G", "set OMP_STACKSIZE to ")},
        UnmappedStackCase{"StackLimitOfHundredGigabytes", nullptr, "", 100LL << 20, 0, 100.0 * (1 << 30),
                          WantSetting("the stack limit, ulimit -s", "lower the stack limit to ulimit -s ")},
        // Under an address-space limit the setting is still what to change,
        // to a size that fits the limit too, which leaves the analysis
        // nothing: the message says that it will need room beside them.
        UnmappedStackCase{"MinusOneByteUnderAnAddressSpaceLimit", "OMP_STACKSIZE", "-1B", 0, 2000000, 1.8e19,
                          {"Not enough memory to start 4 threads: their ", " (OMP_STACKSIZE=-1B) ",
                           "; set OMP_STACKSIZE to ",
                           " or less (the most that the address-space limit leaves the stacks; the analysis will "
                           "need room beside them once the data set has been read).\n",
                           "Press Enter key to exit."}}),
    [](const ::testing::TestParamInfo<UnmappedStackCase>& info) { return std::string(info.param.name); });

// Without OMP_NUM_THREADS the runtime starts its team whole, one thread per
// processor, and the run then takes up to as many: a team that does not fit
// is named as such, not as the count the run would take.
struct UpToTheTeamCase {
  const char* name;
  const char* launcher;
  bool address_limit;             // sets an address-space limit
  std::vector<std::string> want;  // in the output, the first right after the team's words
};

class TeamStacksWithoutACount : public ::testing::TestWithParam<UpToTheTeamCase> {};

TEST_P(TeamStacksWithoutACount, TheMessageNamesUpToTheTeam) {
  const UpToTheTeamCase& c = GetParam();
  if (c.address_limit && sanitizer_build::kSanitized) GTEST_SKIP() << sanitizer_build::kNoAddressSpaceLimit;
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const int processors = CPU_COUNT(&set);
  if (processors < 2) GTEST_SKIP() << "one processor: a team of one thread has no worker stacks";
  const std::string dir = test_files::MakeTempDir("korvane_stacks");
  ASSERT_FALSE(dir.empty());
  const std::string arg = CopyExample(dir, "p1-two-atoms", {"p1-two-atoms.mem", "p1-two-atoms.prf"});
  const std::string team = "Not enough memory to start up to " + std::to_string(processors) + " threads: ";
  std::string out;
  EXPECT_EQ(program_run::Korvane(dir, arg, out, "</dev/null", "output.txt", "C", 2,
                                 std::string("timeout 120 env -u OMP_NUM_THREADS ") + c.launcher),
            1)
      << out;
  EXPECT_EQ(out.rfind(team, 0), 0u) << out;
  std::vector<std::string> want = c.want;
  want.front() = team + want.front();
  want.push_back("Press Enter key to exit.");
  ExpectInOrder(out, want);
  test_files::RemoveDir(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TeamStacksWithoutACount,
    ::testing::Values(
        // Beyond the address space: the kernel's bound.
        UpToTheTeamCase{"BeyondTheAddressSpace", "OMP_STACKSIZE=-1B ", false,
                        {"their stacks of 18446744073.8 GB each (OMP_STACKSIZE=-1B) "}},
        // A stack of 1 GiB alone is beyond an address-space limit of 1 GB
        // (or, on a machine of many processors under the strict rule, the
        // team's stacks beyond what the commit limit leaves).
        UpToTheTeamCase{"BeyondAnAddressSpaceLimit", "OMP_STACKSIZE=1G prlimit --as=1000000000 ", true,
                        {"their ", " stacks of 1.08 GB (OMP_STACKSIZE=1G) take "}}),
    [](const ::testing::TestParamInfo<UpToTheTeamCase>& info) { return std::string(info.param.name); });

// prlimit sets the stack limit of the program alone, not of the shell.
std::string StackLauncher(long long kilobytes) {
  const std::string bytes = std::to_string(kilobytes * 1024);
  return "timeout 120 prlimit --stack=" + bytes + ":" + bytes + " ";
}

TEST(StackLimit, BelowWhatARunNeedsEndsWithAMessageBeforeAnythingIsRead) {
  if (sanitizer_build::kSanitized) GTEST_SKIP() << "the sanitizer runtime needs stacks of its own size";
  const std::string dir = test_files::MakeTempDir("korvane_stacks");
  ASSERT_FALSE(dir.empty());
  const std::string arg = CopyExample(dir, "p1-two-atoms", {"p1-two-atoms.mem", "p1-two-atoms.prf"});
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    std::string out;
    EXPECT_EQ(program_run::Korvane(dir, arg, out, "</dev/null", "output.txt", "C", threads, StackLauncher(32)), 1);
    EXPECT_EQ(out, "The stack limit (ulimit -s) of 32 KB is below the 64 KB a run needs.\nPress Enter key to exit.\n");
  }
  EXPECT_NE(access((dir + "/p1-two-atoms.out").c_str(), F_OK), 0);
  EXPECT_NE(access(program_run::CacheFolder(dir).c_str(), F_OK), 0);
  test_files::RemoveDir(dir);
}

TEST(StackLimit, AtWhatARunNeedsTheRunMeasuresItsPlansAndReadsThemBack) {
  if (sanitizer_build::kSanitized) GTEST_SKIP() << "the sanitizer runtime needs stacks of its own size";
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const std::string dir = test_files::MakeTempDir("korvane_stacks");
    ASSERT_FALSE(dir.empty());
    const std::string arg = CopyExample(dir, "p1-two-atoms", {"p1-two-atoms.mem", "p1-two-atoms.prf"});
    for (const char* run : {"measures the plans", "reads the kept plans"}) {
      SCOPED_TRACE(run);
      std::string out;
      EXPECT_EQ(program_run::Korvane(dir, arg, out, "</dev/null", "output.txt", "C", threads, StackLauncher(64)), 0)
          << out;
      EXPECT_NE(out.find("The constraints have been satisfied"), std::string::npos) << out;
      EXPECT_EQ(KeptPlans(dir).size(), 1u);
    }
    test_files::RemoveDir(dir);
  }
}

// The slices' arrays of a 128^3 grid (4 MB each) are made on the workers;
// with the preloaded allocator they fail there, on stacks of 16 KB, and the
// failure is noted and reaches the main thread's message.
TEST(WorkerStacks, AFailureOnTheLeastStackEndsWithTheMessage) {
  if (sanitizer_build::kSanitized) GTEST_SKIP() << "the sanitizer runtime brings an allocator of its own";
  const std::string dir = test_files::MakeTempDir("korvane_stacks");
  ASSERT_FALSE(dir.empty());
  const std::string src = std::string(KORVANE_SOURCE_DIR) + "/examples/p1-two-atoms/";
  std::string data = test_files::ReadFile(src + "p1-two-atoms.mem");
  const std::string grid = "\n1 1 24 24 24\n";
  const std::size_t at = data.find(grid);
  ASSERT_NE(at, std::string::npos);
  data.replace(at, grid.size(), "\n1 1 128 128 128\n");
  test_files::WriteFile(dir + "/p1-two-atoms.mem", data);
  test_files::WriteFile(dir + "/p1-two-atoms.prf", test_files::ReadFile(src + "p1-two-atoms.prf"));
  for (const char* stacksize : {"16K", "32K"}) {
    SCOPED_TRACE(stacksize);
    const std::string launcher = std::string("timeout 120 env OMP_STACKSIZE=") + stacksize + " LD_PRELOAD='" +
                                 KORVANE_FAIL_WORKER_ALLOCATIONS + "' ";
    std::string out;
    EXPECT_EQ(program_run::Korvane(dir, "p1-two-atoms.prf", out, "</dev/null", "output.txt", "C", 4, launcher), 1)
        << out;
    ExpectInOrder(out, {"Not enough memory for the grid (128 X 128 X 128): ", "Press Enter key to exit."});
  }
  test_files::RemoveDir(dir);
}

}  // namespace
