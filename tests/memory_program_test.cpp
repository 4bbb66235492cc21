// Runs of the built program whose grid does not fit into the memory the
// process may use: each ends with its message and status 1 and leaves every
// result file as it was. A run is refused before any allocation when the
// estimate exceeds the limit; an allocation that fails although the estimate
// held (the limit lowered while the run waits at a prompt, before the
// analysis) ends the run as soon as it fails, before anything is written.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "mem/MEMParam.h"
#include "program_run.h"
#include "sanitizer_build.h"
#include "test_files.h"

extern char** environ;

namespace {

// A P 1 data set of n^3 points with the first `count` reflections of a
// small list: two give direct summation at 256^3, eight the FFT.
void WriteDataSet(const std::string& path, int n, int count) {
  static const char* const kReflections[] = {
      "0 0 1 -2.518380 2.604955 0.102465",  "0 1 0 -4.224869 4.354100 0.151339",
      "1 0 0 -3.297588 3.258111 0.122713",  "0 1 1 -5.973273 4.145451 0.175416",
      "1 0 -1 9.795059 -1.050514 0.227025", "0 1 -1 9.363096 -2.022850 0.221582",
      "1 -1 0 9.348025 0.995832 0.218018",  "1 0 1 -6.525688 3.647213 0.179515",
  };
  std::string text = "A grid that does not fit\n4.0 4.4 4.8 88.0 95.0 92.0\nP 1\n";
  text += "1 1 " + std::to_string(n) + " " + std::to_string(n) + " " + std::to_string(n) + "\n14.0 0\n";
  text += std::to_string(count) + "\n";
  for (int i = 0; i < count; ++i) text += std::string(kReflections[i]) + "\n";
  text += "0\n0\n";
  test_files::WriteFile(path, text);
}

// The conditions of the shipped P 1 example with this data set and
// algorithm, three cycles, started from the densities file (which the
// prompted cases find refused, and wait for Enter).
std::string WriteConditions(const std::string& data, int algorithm) {
  MEMParam p;
  if (!p.ReadConditions(std::string(KORVANE_SOURCE_DIR) + "/examples/p1-two-atoms/p1-two-atoms.prf")) return "";
  p.data_path_ = data;
  p.algorithm_ = algorithm;
  p.max_cycles_ = 3;
  p.start_ = 1;
  if (!p.WriteConditions()) return "";
  return p.prf_path_;
}

// Address space the process holds now (VmSize), in bytes; 0 when unknown.
double HeldBytes(pid_t pid) {
  const std::string status = test_files::ReadFile("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("VmSize:");
  return at == std::string::npos ? 0.0 : std::strtod(status.c_str() + at + 7, nullptr) * 1024.0;
}

// Runs korvane on prf in dir with standard input from a pipe. When the run
// asks for Enter, its address space is limited to what it holds plus
// margin, then Enter is given. Returns the exit status (-1 for none within
// two minutes, or no normal exit); the output lands in out.
int RunLimitedAtPrompt(const std::string& dir, const std::string& prf, int threads, double margin,
                       std::string& out) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    if (v.rfind("LC_ALL=", 0) != 0 && v.rfind("OMP_NUM_THREADS=", 0) != 0 && v.rfind("XDG_CACHE_HOME=", 0) != 0)
      env.push_back(v);
  }
  env.push_back("LC_ALL=C");
  env.push_back("OMP_NUM_THREADS=" + std::to_string(threads));
  env.push_back("XDG_CACHE_HOME=" + program_run::CacheFolder(dir));
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(&v[0]);
  envp.push_back(nullptr);
  std::string exe = KORVANE_EXE, arg = prf, output = dir + "/output.txt";
  char* argv[] = {&exe[0], &arg[0], nullptr};
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    const int log = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(fds[0], 0);
    dup2(log, 1);
    dup2(log, 2);
    close(fds[0]);
    close(fds[1]);
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  close(fds[0]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  int status = 0;
  bool prompted = false;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      status = -1;
      break;
    }
    if (!prompted && test_files::ReadFile(output).find("Press Enter key to continue.") != std::string::npos) {
      const double held = HeldBytes(pid);
      const rlim_t bytes = static_cast<rlim_t>(held + margin);
      const rlimit limit{bytes, bytes};
      if (held > 0.0 && prlimit(pid, RLIMIT_AS, &limit, nullptr) == 0) {
        const ssize_t written = write(fds[1], "\n", 1);
        (void)written;
      }
      close(fds[1]);
      prompted = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!prompted) close(fds[1]);
  out = test_files::ReadFile(output);
  return status >= 0 && WIFEXITED(status) && prompted ? WEXITSTATUS(status) : -1;
}

struct MemoryCase {
  const char* name;
  int grid;          // P 1, grid^3 points
  int reflections;
  int algorithm;     // 0 ZSPA, 1 L-BFGS, 3 ZSPA then Cambridge
  int threads;
  double limit;      // address space from the start (bytes), or
  double margin;     // limited at the prompt to what the run holds plus this
  const char* want;
};

class MemoryProgram : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(MemoryProgram, EndsWithItsMessageAndTouchesNoResult) {
  if (sanitizer_build::kSanitized) GTEST_SKIP() << sanitizer_build::kNoAddressSpaceLimit;
  const MemoryCase& c = GetParam();
  const std::string dir = test_files::MakeTempDir("korvane_memory");
  ASSERT_FALSE(dir.empty());
  WriteDataSet(dir + "/m.mem", c.grid, c.reflections);
  const std::string prf = WriteConditions(dir + "/m.mem", c.algorithm);
  ASSERT_FALSE(prf.empty());
  // Earlier results, which the run must leave as they are.
  const char* const results[] = {"/m.out", "/m.pgrid", "/m.fba", "/m_eps.raw"};
  for (const char* r : results) test_files::WriteFile(dir + r, std::string("earlier ") + r + "\n");

  std::string out;
  int rc;
  if (c.limit > 0.0) {
    const std::string as = std::to_string(static_cast<long long>(c.limit));
    rc = program_run::Korvane(dir, "'" + prf + "'", out, "</dev/null", "output.txt", "C", c.threads,
                              "prlimit --as=" + as + ":" + as + " ");
  } else {
    rc = RunLimitedAtPrompt(dir, prf, c.threads, c.margin, out);
  }
  EXPECT_EQ(rc, 1) << out;
  EXPECT_NE(out.find(c.want), std::string::npos) << out;
  EXPECT_NE(out.find("Press Enter key to exit."), std::string::npos) << out;
  EXPECT_EQ(out.find("terminate called"), std::string::npos) << out;
  for (const char* r : results) EXPECT_EQ(test_files::ReadFile(dir + r), std::string("earlier ") + r + "\n") << r;
  EXPECT_TRUE(test_files::TemporaryFiles(dir).empty());
  test_files::RemoveDir(dir);
}

// The reproductions: P 1 256^3 with two reflections under 1.5 GB
// (ZSPA) and 2.5 GB (L-BFGS) of address space, on two threads, were
// aborted by the runtime half-way through the preparation.
INSTANTIATE_TEST_SUITE_P(
    Runs, MemoryProgram,
    ::testing::Values(
        MemoryCase{"ZSPA_RefusedBeforeAnyAllocation", 256, 2, 0, 2, 1536e6, 0,
                   "The grid (256 X 256 X 256) does not fit into memory:\n  it needs at least 1.6 GB, this process may "
                   "use "},
        MemoryCase{"LBFGS_RefusedBeforeAnyAllocation", 256, 2, 1, 2, 2560e6, 0,
                   "The grid (256 X 256 X 256) does not fit into memory:\n  it needs at least 3.5 GB, this process may "
                   "use "},
        // The minimiser's vectors (about 270 MB) do not fit.
        MemoryCase{"LBFGS_VectorsFailAtTheStart", 128, 8, 1, 1, 0, 64e6,
                   "Not enough memory for the grid (128 X 128 X 128): it needs at least 0.4 GB.\n"},
        // The Cambridge vectors (about 34 MB) do not fit: known before ZSPA
        // writes its intermediate results.
        MemoryCase{"ZSPAThenCambridge_VectorsFailBeforeAnyResult", 128, 8, 3, 1, 0, 4e6,
                   "Not enough memory for the grid (128 X 128 X 128): it needs at least 0.2 GB.\n"}),
    [](const ::testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.name); });

}  // namespace
