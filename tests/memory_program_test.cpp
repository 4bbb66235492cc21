// Runs of the built program under a memory limit. A run that fits runs, also
// on several threads under an address-space or data-size limit (the libraries
// reserve nothing they cannot get); one that does not ends with its message
// and status 1 and leaves every result file as it was: refused before any
// allocation when the estimate exceeds the limit, or, when an allocation
// fails although the estimate held (the limit lowered while the run waits at
// a prompt, before the analysis), as soon as it fails, with what the process
// held and could not take. The team of threads, the reading of the data set
// and ZSPA's hand-over to the Cambridge algorithm are held against the limit
// too.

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
// small list: two give direct summation at 256^3, eight the FFT. Two
// channels take F000- = -2; lambda on the F000 line replaces the
// conditions' when it is not 0.
void WriteDataSet(const std::string& path, int n, int count, int channels = 1, const char* lambda = "0") {
  static const char* const kReflections[] = {
      "0 0 1 -2.518380 2.604955 0.102465",  "0 1 0 -4.224869 4.354100 0.151339",
      "1 0 0 -3.297588 3.258111 0.122713",  "0 1 1 -5.973273 4.145451 0.175416",
      "1 0 -1 9.795059 -1.050514 0.227025", "0 1 -1 9.363096 -2.022850 0.221582",
      "1 -1 0 9.348025 0.995832 0.218018",  "1 0 1 -6.525688 3.647213 0.179515",
  };
  std::string text = "A grid that does not fit\n4.0 4.4 4.8 88.0 95.0 92.0\nP 1\n";
  text += "1 1 " + std::to_string(n) + " " + std::to_string(n) + " " + std::to_string(n) + "\n";
  text += std::string(channels == 2 ? "14.0 -2.0 " : "14.0 ") + lambda + "\n";
  text += std::to_string(count) + "\n";
  for (int i = 0; i < count; ++i) text += std::string(kReflections[i]) + "\n";
  text += "0\n0\n";
  test_files::WriteFile(path, text);
}

// The conditions of the shipped P 1 example with this data set and
// algorithm, started from the densities file (which the prompted cases find
// refused, and wait for Enter); the lambda of the data set where it gives
// one.
std::string WriteConditions(const std::string& data, int algorithm, int channels = 1, int cycles = 3) {
  MEMParam p;
  if (!p.ReadConditions(std::string(KORVANE_SOURCE_DIR) + "/examples/p1-two-atoms/p1-two-atoms.prf")) return "";
  p.data_path_ = data;
  p.algorithm_ = algorithm;
  p.max_cycles_ = cycles;
  p.start_ = 1;
  p.lm_type_ = 2;
  if (channels == 2) p.type_ = DataSetType::kMemNegative;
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

// What a case runs: a generated P 1 data set (grid, reflections, algorithm),
// the silicon example, the "alb" example of two atoms in P 1 with its grid
// raised (the Patterson completion then adds about n^3 / 2 reflections), or
// the NaCl "alb" example (F m -3 m: a completion, and voxels on special
// positions); the "alb" runs stop after three cycles.
enum class Input { kGenerated, kSilicon, kAlb, kNaclAlb };

// An "alb" file whose last line, the cycle limit `limit`, is made 3.
std::string ThreeCycles(std::string alb, const std::string& limit) {
  const std::string last = "\n" + limit + "\n";
  if (alb.size() >= last.size() && alb.compare(alb.size() - last.size(), last.size(), last) == 0)
    alb.replace(alb.size() - last.size(), last.size(), "\n3\n");
  return alb;
}

// The folder of a case with its input and earlier results; returns the
// argument to run and the names of the results.
std::string PrepareInput(const std::string& dir, Input input, int grid, int reflections, int algorithm,
                         std::vector<std::string>& results) {
  const std::string src = std::string(KORVANE_SOURCE_DIR) + "/examples/";
  std::string arg, stem;
  switch (input) {
    case Input::kGenerated:
      WriteDataSet(dir + "/m.mem", grid, reflections);
      arg = WriteConditions(dir + "/m.mem", algorithm);
      stem = "m";
      break;
    case Input::kSilicon:
      for (const char* f : {"silicon.mem", "silicon.prf"})
        test_files::WriteFile(dir + "/" + f, test_files::ReadFile(src + "silicon/" + f));
      arg = dir + "/silicon.prf";
      stem = "silicon";
      break;
    case Input::kAlb: {
      std::string alb = test_files::ReadFile(src + "p1-ffo/p1-ffo.alb");
      const std::string from = "\n1 1 24 24 24\n", to = "\n1 1 " + std::to_string(grid) + " " +
                                                        std::to_string(grid) + " " + std::to_string(grid) + "\n";
      if (alb.find(from) == std::string::npos) return "";
      alb.replace(alb.find(from), from.size(), to);
      test_files::WriteFile(dir + "/p1-ffo.alb", ThreeCycles(alb, "1000"));
      test_files::WriteFile(dir + "/p1-ffo.ffo", test_files::ReadFile(src + "p1-ffo/p1-ffo.ffo"));
      arg = dir + "/p1-ffo.alb";
      stem = "p1-ffo";
      break;
    }
    case Input::kNaclAlb:
      test_files::WriteFile(dir + "/nacl.alb", ThreeCycles(test_files::ReadFile(src + "nacl/nacl.alb"), "5000"));
      test_files::WriteFile(dir + "/NaCl.fcf", test_files::ReadFile(src + "nacl/NaCl.fcf"));
      arg = dir + "/nacl.alb";
      stem = "NaCl";
      break;
  }
  results = {stem + ".out", stem + ".pgrid", stem + ".fba", stem + "_eps.raw"};
  return arg;
}

// A temporary folder with the input of a case (see PrepareInput); false
// when it could not be made.
bool MakeCaseFolder(Input input, int grid, int reflections, int algorithm, std::string& dir, std::string& arg,
                    std::vector<std::string>& results) {
  dir = test_files::MakeTempDir("korvane_memory");
  if (dir.empty()) return false;
  arg = PrepareInput(dir, input, grid, reflections, algorithm, results);
  return !arg.empty();
}

enum class Limit { kAddressSpace, kDataSize, kAtPrompt };

struct MemoryCase {
  const char* name;
  Input input;
  int grid;          // P 1, grid^3 points
  int reflections;
  int algorithm;     // 0 ZSPA, 1 L-BFGS, 3 ZSPA then Cambridge
  int threads;
  Limit limit;       // from the start (prlimit), or lowered at the prompt
  double bytes;      // the limit, or at the prompt what the run holds plus this
  int status;        // 0: the run fits and runs; 1: it ends for memory
  std::vector<const char*> want;  // in the output, in this order
};

// The launcher of a run under a limit from its start: prlimit, under a
// timeout that a run that spun for ever would meet (status 124).
std::string Launcher(const MemoryCase& c) {
  const std::string b = std::to_string(static_cast<long long>(c.bytes));
  const std::string what = c.limit == Limit::kAddressSpace ? "--as=" : "--data=";
  return "timeout 120 prlimit " + what + b + ":" + b + " ";
}

class MemoryProgram : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(MemoryProgram, RunsOrEndsWithItsMessageAndTouchesNoResult) {
  if (sanitizer_build::kSanitized) GTEST_SKIP() << sanitizer_build::kNoAddressSpaceLimit;
  const MemoryCase& c = GetParam();
  std::vector<std::string> results;
  std::string dir, arg;
  ASSERT_TRUE(MakeCaseFolder(c.input, c.grid, c.reflections, c.algorithm, dir, arg, results));
  // Earlier results, which a run that ends for memory must leave as they are.
  for (const std::string& r : results) test_files::WriteFile(dir + "/" + r, "earlier " + r + "\n");

  std::string out;
  const int rc = c.limit == Limit::kAtPrompt
                     ? RunLimitedAtPrompt(dir, arg, c.threads, c.bytes, out)
                     : program_run::Korvane(dir, "'" + arg + "'", out, "</dev/null", "output.txt", "C", c.threads,
                                            Launcher(c));
  EXPECT_EQ(rc, c.status) << out;
  std::size_t at = 0;
  for (const char* w : c.want) {
    at = out.find(w, at);
    EXPECT_NE(at, std::string::npos) << "\"" << w << "\" in\n" << out;
    if (at == std::string::npos) break;
  }
  EXPECT_EQ(out.find("terminate called"), std::string::npos) << out;
  EXPECT_EQ(out.find("libgomp"), std::string::npos) << out;
  for (const std::string& r : results) {
    const bool earlier = test_files::ReadFile(dir + "/" + r) == "earlier " + r + "\n";
    EXPECT_EQ(earlier, c.status != 0) << r;
  }
  EXPECT_TRUE(test_files::TemporaryFiles(dir).empty());
  test_files::RemoveDir(dir);
}

constexpr double MB = 1e6;

INSTANTIATE_TEST_SUITE_P(
    Runs, MemoryProgram,
    ::testing::Values(
        // P 1 256^3 with two reflections under 1.5 GB (ZSPA) and 2.5 GB
        // (L-BFGS) of address space, on two threads: refused before any
        // allocation.
        MemoryCase{"ZSPA_RefusedBeforeAnyAllocation", Input::kGenerated, 256, 2, 0, 2, Limit::kAddressSpace, 1536 * MB,
                   1,
                   {"The grid (256 X 256 X 256) does not fit into memory:\n  it needs at least ",
                    ", this process may use 1.5", "GB (address-space limit).\n", "Press Enter key to exit."}},
        MemoryCase{"LBFGS_RefusedBeforeAnyAllocation", Input::kGenerated, 256, 2, 1, 2, Limit::kAddressSpace,
                   2560 * MB, 1,
                   {"The grid (256 X 256 X 256) does not fit into memory:\n  it needs at least 3.",
                    "GB, this process may use 2.56 GB (address-space limit).\n", "Press Enter key to exit."}},
        // The minimiser's vectors (about 270 MB) do not fit: the message says
        // what the run needs in all (about 426 MB), which the check had
        // planned, against what the process may use.
        MemoryCase{"LBFGS_VectorsFailAtTheStart", Input::kGenerated, 128, 8, 1, 1, Limit::kAtPrompt, 64 * MB, 1,
                   {"Not enough memory for the grid (128 X 128 X 128): it needs at least 4", " MB, this process may use ",
                    "(address-space limit).\n", "Press Enter key to exit."}},
        // The Cambridge vectors (about 34 MB) do not fit: known before ZSPA
        // writes its intermediate results.
        MemoryCase{"ZSPAThenCambridge_VectorsFailBeforeAnyResult", Input::kGenerated, 128, 8, 3, 1, Limit::kAtPrompt,
                   4 * MB, 1,
                   {"Not enough memory for the grid (128 X 128 X 128): it needs ", "(address-space limit).\n",
                    "Press Enter key to exit."}},
        // The stacks of a team of eight do not fit under 60 MB: refused
        // before the runtime would end the process with its own line.
        MemoryCase{"TeamOfEightRefused", Input::kSilicon, 0, 0, 0, 8, Limit::kAddressSpace, 60 * MB, 1,
                   {"Not enough memory to start 8 threads: it needs at least ",
                    "(address-space limit); the analysis will need more once the data set has been read.\n",
                    "Press Enter key to exit."}},
        // The Patterson completion of a 96^3 grid (about 440000 reflections)
        // is counted before it is made: the run is refused with what it
        // needs in all, before the first of them is taken.
        MemoryCase{"AlbCompletionRefusedBeforeItIsMade", Input::kAlb, 96, 0, 0, 4, Limit::kAddressSpace, 100 * MB, 1,
                   {"F000 = 196.0", "The grid (96 X 96 X 96) does not fit into memory:\n  it needs at least 2",
                    " MB, this process may use 100 MB (address-space limit).\n", "Press Enter key to exit."}},
        // Runs that fit run on several threads under a limit: the libraries
        // reserve nothing they cannot get.
        MemoryCase{"SiliconOneThread300MB", Input::kSilicon, 0, 0, 0, 1, Limit::kAddressSpace, 300 * MB, 0,
                   {"The constraints have been satisfied"}},
        MemoryCase{"SiliconEightThreads1200MB", Input::kSilicon, 0, 0, 0, 8, Limit::kAddressSpace, 1200 * MB, 0,
                   {"The constraints have been satisfied"}},
        MemoryCase{"SiliconFourThreadsData600MB", Input::kSilicon, 0, 0, 0, 4, Limit::kDataSize, 600 * MB, 0,
                   {"The constraints have been satisfied"}},
        MemoryCase{"DirectLBFGS96TwoThreads710MB", Input::kGenerated, 96, 2, 1, 2, Limit::kAddressSpace, 710 * MB, 0,
                   {"Result files:"}}),
    [](const ::testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.name); });

// A run refused under a limit, then run again with the limit set to the
// figure the refusal named.
struct FigureCase {
  const char* name;
  Input input;
  int grid, reflections, algorithm, threads;
  Limit limit;          // kAddressSpace or kDataSize
  double first;         // the limit of the refused run
  const char* refusal;  // the head of its message
  bool whole_run;       // the figure is the whole run's (else the team's, before the data set is read)
};

class FigureNamed : public ::testing::TestWithParam<FigureCase> {};

// The figure a refusal names is enough: a limit set to it lets the check
// that named it pass, and where that check is the grid's, the whole run.
// Where an earlier check (the team's) refused, the message says that the
// analysis will need more.
TEST_P(FigureNamed, ALimitSetToItLetsTheRunPass) {
  if (sanitizer_build::kSanitized) GTEST_SKIP() << sanitizer_build::kNoAddressSpaceLimit;
  const FigureCase& c = GetParam();
  std::vector<std::string> results;
  std::string dir, arg;
  ASSERT_TRUE(MakeCaseFolder(c.input, c.grid, c.reflections, c.algorithm, dir, arg, results));
  MemoryCase run{c.name, c.input, c.grid, c.reflections, c.algorithm, c.threads, c.limit, c.first, 1, {}};
  std::string out;
  ASSERT_EQ(program_run::Korvane(dir, "'" + arg + "'", out, "</dev/null", "output.txt", "C", c.threads,
                                 Launcher(run)),
            1)
      << out;
  ASSERT_NE(out.find(c.refusal), std::string::npos) << out;
  const double figure = program_run::NeededBytes(out);
  ASSERT_GT(figure, c.first) << out;
  run.bytes = figure;
  const int rc = program_run::Korvane(dir, "'" + arg + "'", out, "</dev/null", "output.txt", "C", c.threads,
                                      Launcher(run));
  EXPECT_EQ(out.find(c.refusal), std::string::npos) << out;
  if (c.whole_run) {
    EXPECT_EQ(rc, 0) << "limit " << figure << "\n" << out;
    EXPECT_NE(out.find("Result files:"), std::string::npos) << out;
  }
  EXPECT_EQ(out.find("libgomp"), std::string::npos) << out;
  test_files::RemoveDir(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FigureNamed,
    ::testing::Values(
        FigureCase{"CambridgeOneThread", Input::kGenerated, 128, 8, 2, 1, Limit::kAddressSpace, 100 * MB,
                   "The grid (128 X 128 X 128) does not fit into memory", true},
        FigureCase{"LBFGSTwoThreadsDataSize", Input::kGenerated, 96, 8, 1, 2, Limit::kDataSize, 100 * MB,
                   "The grid (96 X 96 X 96) does not fit into memory", true},
        FigureCase{"AlbCompletion", Input::kAlb, 96, 0, 0, 4, Limit::kAddressSpace, 100 * MB,
                   "The grid (96 X 96 X 96) does not fit into memory", true},
        FigureCase{"AlbCompletionDataSize", Input::kAlb, 64, 0, 0, 2, Limit::kDataSize, 30 * MB,
                   "The grid (64 X 64 X 64) does not fit into memory", true},
        FigureCase{"NaclSpecialPositions", Input::kNaclAlb, 0, 0, 0, 2, Limit::kAddressSpace, 40 * MB,
                   "does not fit into memory", true},
        FigureCase{"TeamOfEight", Input::kSilicon, 0, 0, 0, 8, Limit::kAddressSpace, 60 * MB,
                   "Not enough memory to start 8 threads", false}),
    [](const ::testing::TestParamInfo<FigureCase>& info) { return std::string(info.param.name); });

// ZSPA that gives way to the Cambridge algorithm takes the Cambridge vectors
// only then, as its memory check did not count them. Where they do not fit,
// the analysis ends with the densities of ZSPA's restart, which it saves,
// and the last lines say why and what the vectors need.
TEST(MemoryProgramHandOver, VectorsThatDoNotFitEndTheRunWithZspasDensities) {
  if (sanitizer_build::kSanitized) GTEST_SKIP() << sanitizer_build::kNoAddressSpaceLimit;
  const std::string dir = test_files::MakeTempDir("korvane_memory");
  ASSERT_FALSE(dir.empty());
  // Lambda 1e30 leaves ZSPA no acceptable step: it starts again, and
  // stalls again, at once.
  WriteDataSet(dir + "/m.mem", 128, 2, 2, "1e30");
  const std::string prf = WriteConditions(dir + "/m.mem", 0, 2, 1000);
  ASSERT_FALSE(prf.empty());
  std::string out;
  // The vectors take about 67 MB.
  const int rc = RunLimitedAtPrompt(dir, prf, 2, 16 * MB, out);
  EXPECT_EQ(rc, 0) << out;
  const char* const want[] = {
      "ZSPA found no acceptable step in 21 trials at cycle 1: it starts again",
      "ZSPA cannot give way to the Cambridge algorithm after cycle 1 of its restart: its vectors do not fit into "
      "memory; it needs at least ",
      "(address-space limit).\n",
      "it would have given way to the Cambridge algorithm, but the Cambridge\n  algorithm's vectors do not fit into "
      "memory:\n    it needs at least ",
      "(address-space limit).\n",
      "The analysis ends with ZSPA's densities of that cycle; the cycles above are those of its restart.\n",
      "Result files:"};
  std::size_t at = 0;
  for (const char* w : want) {
    at = out.find(w, at);
    EXPECT_NE(at, std::string::npos) << "\"" << w << "\" in\n" << out;
    if (at == std::string::npos) break;
  }
  EXPECT_EQ(out.find("gives way to the Cambridge algorithm after"), std::string::npos) << out;
  EXPECT_EQ(out.find("no step size raises Q"), std::string::npos) << out;
  for (const char* r : {"/m.out", "/m.pgrid", "/m.fba", "/m_eps.raw"})
    EXPECT_FALSE(test_files::ReadFile(dir + r).empty()) << r;
  test_files::RemoveDir(dir);
}

}  // namespace
