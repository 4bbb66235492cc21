// Stopping a run: Ctrl-C (SIGINT) or SIGTERM ends the analysis after its
// current cycle, with the result files written and the status 128 + the
// signal; a second signal ends the process at once. Progress reaches a pipe
// block by block while the run goes on. Each algorithm records what ended it,
// and the screen's last words say it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <omp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "base/IO.h"
#include "base/ReplacingFile.h"
#include "core/SpaceGroup.h"
#include "mem/Interruption.h"
#include "mem/MEMData3D.h"
#include "mem/engine/ThreadData.h"
#include "mem/MEMParam.h"
#include "mem/results/RunSummary.h"
#include "mem_model.h"
#include "print_capture.h"
#include "sanitizer_build.h"
#include "test_files.h"

extern char** environ;

namespace {

using test_files::Count;
using test_files::ReadFile;
using test_files::TemporaryFiles;
using test_files::WriteFile;

// ------------------------------------------------------ the handlers

void DefaultActions() {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGINT, &dfl, nullptr);
  sigaction(SIGTERM, &dfl, nullptr);
  sigaction(SIGHUP, &dfl, nullptr);  // a test runner under nohup ignores it
  sigaction(SIGPIPE, &dfl, nullptr);
}

// The first signal only asks the run to stop; the process goes on.
TEST(InterruptionDeathTest, FirstSignalAsksTheRunToStop) {
  EXPECT_EXIT(
      {
        DefaultActions();
        interruption::Clear();
        interruption::Install();
        raise(SIGTERM);
        _exit(interruption::Signal() == SIGTERM ? interruption::ExitStatus() : 1);
      },
      ::testing::ExitedWithCode(143), "the run ends after this cycle and saves its results");
}

// The second signal ends the process at once, and says what of the run's
// results stays, by how far the run had got with writing them.
struct SecondSignalCase {
  const char* name;
  bool writing;  // the run has begun writing result files
  bool saved;    // its final results are saved
  const char* says;
};

void PrintTo(const SecondSignalCase& c, std::ostream* os) { *os << c.name; }

class SecondSignalDeathTest : public ::testing::TestWithParam<SecondSignalCase> {};

TEST_P(SecondSignalDeathTest, EndsTheProcessAtOnceAndSaysWhatStays) {
  const SecondSignalCase& c = GetParam();
  EXPECT_EXIT(
      {
        DefaultActions();
        interruption::Clear();
        interruption::Install();
        if (c.writing) interruption::NoteResultsWriting();
        if (c.saved) interruption::NoteResultsSaved();
        raise(SIGINT);
        if (interruption::Signal() != SIGINT) _exit(3);
        raise(SIGINT);
        _exit(4);
      },
      ::testing::KilledBySignal(SIGINT),
      std::string("a second signal stops it at once.\n\nKorvane: a second signal: the run stops now; ") + c.says);
}

INSTANTIATE_TEST_SUITE_P(
    States, SecondSignalDeathTest,
    ::testing::Values(SecondSignalCase{"BeforeAnyResultFile", false, false,
                                       "its results are not saved \\(the result files of earlier runs are "
                                       "kept\\)\\.\n$"},
                      SecondSignalCase{"AfterAnIntermediateReport", true, false,
                                       "its last results are not saved \\(each result file stays as it was last "
                                       "written, by this run or an earlier one\\)\\.\n$"},
                      SecondSignalCase{"AfterTheResultsWereSaved", true, true,
                                       "its results were saved already\\.\n$"}),
    [](const ::testing::TestParamInfo<SecondSignalCase>& info) { return std::string(info.param.name); });

// A signal that the caller ignores (a job started in the background by a
// script) stays ignored.
TEST(InterruptionDeathTest, IgnoredSignalStaysIgnored) {
  EXPECT_EXIT(
      {
        DefaultActions();
        signal(SIGINT, SIG_IGN);
        interruption::Clear();
        interruption::Install();
        raise(SIGINT);
        _exit(interruption::Requested() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// No stop signal interrupts a handler: each handler, as installed before the
// analysis and during it, blocks all three while it runs.
struct InstallCase {
  const char* name;
  bool analysis;  // installed by Install (else by Prepare)
};

void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

// How many stop signals the stop signals' handlers let in, each named on
// standard error, as is a handler that is not there.
int StopSignalsLetIn() {
  const int stops[] = {SIGINT, SIGTERM, SIGHUP};
  int let_in = 0;
  for (int s : stops) {
    struct sigaction sa {};
    if (sigaction(s, nullptr, &sa) != 0 || sa.sa_handler == SIG_DFL || sa.sa_handler == SIG_IGN) {
      std::fprintf(stderr, "no handler of %s\n", strsignal(s));
      return 1;
    }
    for (int t : stops)
      if (sigismember(&sa.sa_mask, t) != 1) {
        std::fprintf(stderr, "the handler of %s lets %s in\n", strsignal(s), strsignal(t));
        ++let_in;
      }
  }
  return let_in;
}

class HandlerMaskDeathTest : public ::testing::TestWithParam<InstallCase> {};

TEST_P(HandlerMaskDeathTest, BlocksEveryStopSignal) {
  const InstallCase& c = GetParam();
  EXPECT_EXIT(
      {
        DefaultActions();
        interruption::Clear();
        if (c.analysis)
          interruption::Install();
        else
          interruption::Prepare();
        _exit(StopSignalsLetIn() == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Installs, HandlerMaskDeathTest,
                         ::testing::Values(InstallCase{"BeforeTheAnalysis", false},
                                           InstallCase{"DuringTheAnalysis", true}),
                         [](const ::testing::TestParamInfo<InstallCase>& info) {
                           return std::string(info.param.name);
                         });

// The signal may come just after a failed write, whose errno then names the
// reason in the list of files not written: the handler leaves errno as it
// found it, also where its own write fails (standard error closed).
TEST(InterruptionDeathTest, FirstSignalLeavesErrno) {
  EXPECT_EXIT(
      {
        DefaultActions();
        interruption::Clear();
        interruption::Install();
        const int err = dup(STDERR_FILENO);
        close(STDERR_FILENO);
        errno = EFBIG;
        raise(SIGTERM);
        const int after = errno;
        dup2(err, STDERR_FILENO);
        if (interruption::Signal() != SIGTERM) _exit(3);
        if (after != EFBIG) std::fprintf(stderr, "errno after the handler: %s\n", std::strerror(after));
        _exit(after == EFBIG ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A signal that comes while a handler is writing its line waits for that
// handler: the first signal's notice is said whole before the second's
// line, and a third signal adds nothing to the second's ending, which ends
// the process by the second signal. The handler is held in its write by a
// full pipe as standard error; the test sends the next signal once the
// process sleeps there, and then reads the pipe.
struct HeldCase {
  const char* name;
  bool first_taken;  // a first signal was taken before (its notice unread)
  int held;          // the signal whose handler is held in its write
  int sent;          // the signal that comes meanwhile
  std::string says;  // all that the pipe receives after its filling
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

const char kNotice[] =
    "\nKorvane: the run ends after this cycle and saves its results; a second signal stops it at once.\n";
const char kNothingSaved[] =
    "\nKorvane: a second signal: the run stops now; its results are not saved (the result files of earlier "
    "runs are kept).\n";

// What /proc says of a (one-threaded) process: its state letter and its
// pending and blocked signals.
struct ProcessStatus {
  char state = '?';
  unsigned long long pending = 0;  // to the thread or to the process
  unsigned long long blocked = 0;
  static bool Holds(unsigned long long set, int s) { return ((set >> (s - 1)) & 1) != 0; }
};

ProcessStatus ReadStatus(pid_t pid) {
  std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  ProcessStatus st;
  for (std::string line; std::getline(in, line);) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    const char* value = line.c_str() + colon + 1;
    if (key == "State") st.state = line[line.find_first_not_of(" \t", colon + 1)];
    if (key == "SigPnd" || key == "ShdPnd") st.pending |= std::strtoull(value, nullptr, 16);
    if (key == "SigBlk") st.blocked = std::strtoull(value, nullptr, 16);
  }
  return st;
}

// Polls the process's status until `done` holds of it; false once the
// process has ended or after half a minute.
template <class Done>
bool WaitFor(pid_t pid, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (ProcessStatus st = ReadStatus(pid); !done(st); st = ReadStatus(pid)) {
    if (st.state == 'Z' || st.state == '?' || std::chrono::steady_clock::now() > deadline) return false;
    usleep(1000);
  }
  return true;
}

// Fills a pipe to the last byte through its write end, which stays blocking.
void FillPipe(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  char block[4096];
  std::memset(block, 'x', sizeof block);
  while (write(fd, block, sizeof block) > 0) {
  }
  while (write(fd, block, 1) > 0) {
  }
  fcntl(fd, F_SETFL, flags);
}

// All that a pipe receives, past its filling, until its last writer has
// gone or half a minute has passed.
std::string ReadToTheEnd(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string text;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[65536];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
    if (n > 0) text.append(buf, static_cast<std::size_t>(n));
  }
  text.erase(0, text.find_first_not_of('x'));
  return text;
}

class HeldHandler : public ::testing::TestWithParam<HeldCase> {
 protected:
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid_ = -1;
};

TEST_P(HeldHandler, NextSignalWaitsForTheHandler) {
  const HeldCase& c = GetParam();
  int out[2], ready[2];
  ASSERT_EQ(0, pipe(out));
  ASSERT_EQ(0, pipe(ready));
  pid_ = fork();
  ASSERT_GE(pid_, 0);
  if (pid_ == 0) {
    close(out[0]);
    close(ready[0]);
    DefaultActions();
    interruption::Clear();
    interruption::Install();
    if (c.first_taken) {
      const int null = open("/dev/null", O_WRONLY);
      if (null < 0 || dup2(null, STDERR_FILENO) < 0) _exit(3);
      raise(SIGINT);
      if (interruption::Signal() != SIGINT) _exit(4);
    }
    FillPipe(out[1]);
    if (dup2(out[1], STDERR_FILENO) < 0 || write(ready[1], "r", 1) != 1) _exit(5);
    raise(c.held);
    _exit(6);
  }
  close(out[1]);
  close(ready[1]);
  char r;
  const bool started = read(ready[0], &r, 1) == 1;
  close(ready[0]);
  ASSERT_TRUE(started);
  // Once it has said it is ready, the process sleeps nowhere but in a
  // handler's write.
  ASSERT_TRUE(WaitFor(pid_, [](const ProcessStatus& st) { return st.state == 'S'; }));
  kill(pid_, c.sent);
  // The signal sent waits, blocked, or has been taken and its handler is
  // held in its own write; only then may the writes go on.
  const int sent = c.sent;
  ASSERT_TRUE(WaitFor(pid_, [sent](const ProcessStatus& st) {
    return st.state == 'S' &&
           (!ProcessStatus::Holds(st.pending, sent) || ProcessStatus::Holds(st.blocked, sent));
  }));
  const std::string text = ReadToTheEnd(out[0]);
  close(out[0]);
  // A process that has not ended by now never will.
  kill(pid_, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
  pid_ = -1;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << "\n" << text;
  EXPECT_EQ(text, c.says);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, HeldHandler,
    ::testing::Values(HeldCase{"SecondSignalDuringTheFirstsNotice", false, SIGINT, SIGTERM,
                               std::string(kNotice) + kNothingSaved},
                      HeldCase{"ThirdSignalDuringTheSecondsEnding", true, SIGTERM, SIGHUP, kNothingSaved}),
    [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

// A signal that ends the process while a result is being saved removes the
// temporary file first: the earlier result stays, and nothing half-written
// lies beside it. Before the analysis the first signal ends the process (a
// conditions file may be being saved); during it, the second.
struct EndCase {
  const char* name;
  bool analysis;  // the run has results to save: the first signal only asks it to stop
  int signal_number;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class EndDuringSave : public ::testing::TestWithParam<EndCase> {
 protected:
  void SetUp() override {
    dir_ = test_files::MakeTempDir("korvane_end_during_save");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { test_files::RemoveDir(dir_); }
  std::string dir_;
};

TEST_P(EndDuringSave, RemovesTheTemporaryFile) {
  const EndCase& c = GetParam();
  const std::string path = dir_ + "/x.out";
  WriteFile(path, "earlier result\n");
  EXPECT_EXIT(
      {
        DefaultActions();
        interruption::Clear();
        interruption::Prepare();
        if (c.analysis) {
          interruption::Install();
          raise(c.signal_number);  // the first: the run is asked to stop
          if (interruption::Signal() != c.signal_number) _exit(3);
        }
        ReplacingFile file(path);
        FILE* f = file.Open();
        if (f == nullptr) _exit(4);
        std::fputs("half of a new result", f);
        std::fflush(f);
        if (TemporaryFiles(dir_).size() != 1) _exit(5);
        raise(c.signal_number);
        _exit(6);
      },
      ::testing::KilledBySignal(c.signal_number), "");
  EXPECT_EQ(ReadFile(path), "earlier result\n");
  EXPECT_TRUE(TemporaryFiles(dir_).empty());
}

INSTANTIATE_TEST_SUITE_P(Ends, EndDuringSave,
                         ::testing::Values(EndCase{"SecondCtrlCDuringTheAnalysis", true, SIGINT},
                                           EndCase{"SecondTermDuringTheAnalysis", true, SIGTERM},
                                           EndCase{"TermBeforeTheAnalysis", false, SIGTERM}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// ------------------------------------------- each algorithm stops cleanly

std::string g_trigger;  // the progress line at whose start the run is interrupted

// The flush hook marks where it was called.
const char kFlushed[] = "<flushed>";
void MarkFlush() { print_capture::Text() += kFlushed; }

int CaptureAndInterrupt(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text;
  print_capture::AppendV(text, format, args);
  va_end(args);
  print_capture::Text() += text;
  if (!g_trigger.empty() && text.compare(0, g_trigger.size(), g_trigger) == 0) interruption::Request(SIGINT);
  return static_cast<int>(text.size());
}

struct StopCase {
  const char* name;
  int algorithm;
  int max_cycles;
  const char* trigger;  // empty: no interruption
  RunStop stop;
  int cycles;  // the cycle count the run ends with; 0: not checked
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class AlgorithmStop : public ::testing::TestWithParam<StopCase> {
 protected:
  static void SetUpTestSuite() {
    IO::Init(KORVANE_EXE);
    _SpaceGroup::LoadSpaceGroupStd();
  }
  void SetUp() override {
    interruption::Clear();
    print_capture::Text().clear();
    IO::Printf = CaptureAndInterrupt;
    IO::PrintError = CaptureAndInterrupt;
    IO::Flush = MarkFlush;
    dir_ = test_files::MakeTempDir("korvane_interruption");
    ASSERT_FALSE(dir_.empty());
    ASSERT_TRUE(mem_model::Build(d_, mem_model::P1TwoAtoms()));
    d_.nthreads_ = 2;
    d_.param_.data_path_ = dir_ + "/run.mem";
    d_.param_.SetFileNames();
  }
  void TearDown() override {
    IO::Flush = FlushStandardOutput;
    g_trigger.clear();
    interruption::Clear();
    test_files::RemoveDir(dir_);
  }

  // The entropy S+ of the densities the run ended with, summed here.
  double EntropyOfFinalDensities() {
    double s = 0.0;
    for (std::size_t t = 0; t < d_.threads_.size(); ++t) {
      const ThreadData& td = *d_.threads_[t];
      for (int i = 0; i < td.slice_count_; ++i) {
        const double rho = td.rho_pos_new_[i];
        s -= td.mult_[i] * rho * std::log(rho / td.prior_pos_[i]);
      }
    }
    return s;
  }

  std::string dir_;
  MEMData3D d_;
  double start_ = omp_get_wtime();
};

TEST_P(AlgorithmStop, RecordsWhatEndedTheRun) {
  const StopCase& c = GetParam();
  g_trigger = c.trigger;
  d_.param_.algorithm_ = c.algorithm;
  d_.param_.max_cycles_ = c.max_cycles;
  d_.PrepareCalculation(timer_function::check_timer, &start_);
  d_.MaxEnt();
  const std::string& out = print_capture::Text();
  EXPECT_EQ(d_.run_stop_, c.stop) << out;
  // Every progress block (" CYCLE n: ...", ending with a blank line) is
  // handed on at once, so that a pipe (korvane x.prf | tee log) shows it as
  // it comes.
  EXPECT_GT(Count(out, " CYCLE "), 1);
  EXPECT_EQ(Count(out, " CYCLE "), Count(out, "\n\n" + std::string(kFlushed))) << out;
  if (c.cycles != 0) {
    EXPECT_EQ(d_.cycle_, c.cycles) << out;
  }
  const std::string report = ReadFile(d_.param_.out_path_);
  const bool interrupted = c.stop == RunStop::kInterrupted;
  EXPECT_EQ(Count(report, "      The calculation was interrupted before the constraints were satisfied.\n"),
            interrupted ? 1 : 0)
      << report;
  if (interrupted) {
    // The cycle that was running ends; no later one starts.
    EXPECT_EQ(Count(out, c.trigger), 1) << out;
    EXPECT_EQ(Count(out, " CYCLE 30:"), 0) << out;
    EXPECT_GT(d_.constr_ - 1.0, d_.param_.tolerance_);
    EXPECT_NE(report.find("      The constraints have not been satisfied.\n"
                          "      The calculation was interrupted before"),
              std::string::npos)
        << report;
  }
  if (c.algorithm == 3 && interrupted) {
    // ZSPA was stopped: no Cambridge run follows.
    EXPECT_EQ(Count(out, "      C = "), 0) << out;
  }
  if (c.algorithm == 0 || c.algorithm == 3) {
    // ZSPA leaves the entropy of its final densities, also where the
    // completion step does not compute it (algorithm 3).
    EXPECT_LT(d_.entropy_pos_, 0.0);
    EXPECT_NEAR(d_.entropy_pos_, EntropyOfFinalDensities(), 1e-10 * std::fabs(d_.entropy_pos_));
  }
  // The completion step wrote the four files.
  const std::vector<std::string> want = {d_.param_.out_path_, d_.param_.eps_path_, d_.param_.pgrid_path_,
                                         d_.param_.fba_path_};
  EXPECT_EQ(d_.files_written_, want);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, AlgorithmStop,
    ::testing::Values(StopCase{"ZspaInterrupted", 0, 1000, " CYCLE 20:", RunStop::kInterrupted, 21},
                      StopCase{"ZspaAtTheCycleLimit", 0, 15, "", RunStop::kCycleLimit, 15},
                      StopCase{"ZspaConverged", 0, 1000, "", RunStop::kConverged, 0},
                      StopCase{"ZspaThenCambridgeInterruptedInZspa", 3, 1000, " CYCLE 20:", RunStop::kInterrupted, 21},
                      StopCase{"CambridgeInterrupted", 2, 1000, " CYCLE 20:", RunStop::kInterrupted, 21},
                      StopCase{"CambridgeAtTheCycleLimit", 2, 15, "", RunStop::kCycleLimit, 15},
                      StopCase{"LbfgsInterrupted", 1, 1000, " CYCLE 20:", RunStop::kInterrupted, 20},
                      StopCase{"LbfgsAtTheCycleLimit", 1, 15, "", RunStop::kCycleLimit, 15},
                      StopCase{"LbfgsConverged", 1, 1000, "", RunStop::kConverged, 0}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------ the screen's last words

struct SummaryCase {
  const char* name;
  double constr;
  RunStop stop;
  int signal_number;
  std::vector<std::string> files;
  std::string text;
  std::string alb = {};  // the "alb" file the run was started from
  // ZSPA's restart and hand-over (RunState), 0 for none.
  int zspa_restarted_at = 0;
  int cambridge_from = 0;
  std::vector<UnwrittenFile> not_written = {};
  // The first cycle of the Cambridge run's stretch of one CONSTR, 0 for
  // none (the stretch matters only when the cycle limit ended the run).
  int constr_still_since = 0;
};

void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }

class Summary : public ::testing::TestWithParam<SummaryCase> {
 protected:
  void SetUp() override {
    print_capture::Text().clear();
    IO::Printf = print_capture::Capture;
  }
  void TearDown() override { interruption::Clear(); }
};

TEST_P(Summary, SaysHowTheRunEnded) {
  const SummaryCase& c = GetParam();
  MEMData3D d;
  d.constr_ = c.constr;
  d.cycle_ = 1000;
  d.run_.max_cycles = 1000;
  d.run_stop_ = c.stop;
  d.files_written_ = c.files;
  d.files_not_written_ = c.not_written;
  d.param_.alb_path_ = c.alb;
  d.run_.zspa_restarted_at = c.zspa_restarted_at;
  d.run_.cambridge_from = c.cambridge_from;
  if (c.constr_still_since > 0) d.run_.constr_stretch.Note(c.constr_still_since, c.constr);
  interruption::Request(c.signal_number);
  PrintRunSummary(d);
  EXPECT_EQ(print_capture::Text(), c.text);
}

const std::vector<std::string> kFiles = {"/r/x.out", "/r/x_eps.raw", "/r/x.pgrid", "/r/x.fba"};
const char kCycleLimit[] =
    "  The run stopped at the maximum number of cycles (1000) before its own convergence test was\n"
    "  met: the entropy may not be at its maximum. To let it go further, raise \"Maximum number of\n"
    "  cycles\" in the conditions file, or restart from the densities file (\"From which densities\n"
    "  will you start?\" 1).\n";
// A still run: CONSTR unchanged over the last 200 cycles or more.
const char kStill[] =
    "  The run stopped at the maximum number of cycles (1000) before its own convergence test was\n"
    "  met, but CONSTR has not changed since cycle 800, and more cycles would not change that: the\n"
    "  Cambridge algorithm has come to a standstill, and the entropy may not be at its maximum. To\n"
    "  reach it, use the L-BFGS algorithm (\"Optimization algorithm\" 1).\n";
const char kReportOnly[] =
    "  Result files:\n"
    "    /r/x.out\n"
    "\n";
const char kStall[] =
    "  The Cambridge algorithm stopped before its own convergence test was met, as no step size\n"
    "  raises Q: the entropy may not be at its maximum. To reach it, use the L-BFGS algorithm\n"
    "  (\"Optimization algorithm\" 1).\n";
const char kHandOver[] =
    "  ZSPA found no acceptable step in 21 trials at cycle 3 and started again from cycle 1; after\n"
    "  cycle 117 of that run it gave way to the Cambridge algorithm, whose own cycles are counted above.\n";
const char kFileList[] =
    "  Result files:\n"
    "    /r/x.out\n"
    "    /r/x_eps.raw\n"
    "    /r/x.pgrid\n"
    "    /r/x.fba\n"
    "\n";

INSTANTIATE_TEST_SUITE_P(
    Ends, Summary,
    ::testing::Values(
        SummaryCase{"Satisfied", 1.00015, RunStop::kConverged, 0, kFiles,
                    "  The constraints have been satisfied: CONSTR = 1.000150E+00 after 1000 cycles.\n" +
                        std::string(kFileList)},
        SummaryCase{"CycleLimit", 67.25, RunStop::kCycleLimit, 0, kFiles,
                    "  The constraints have not been satisfied: CONSTR = 6.725000E+01 after 1000 cycles.\n" +
                        std::string(kCycleLimit) + kFileList},
        SummaryCase{"CycleLimitOfAnAlbRun", 67.25, RunStop::kCycleLimit, 0, kFiles,
                    "  The constraints have not been satisfied: CONSTR = 6.725000E+01 after 1000 cycles.\n"
                    "  The run stopped at the maximum number of cycles (1000) before its own convergence test was\n"
                    "  met: the entropy may not be at its maximum. To let it go further, raise the maximum number\n"
                    "  of cycles, item 11 of the \"alb\" file:\n"
                    "    /r/x.alb\n" +
                        std::string(kFileList),
                    "/r/x.alb"},
        // No acceptable step left: a higher limit would not help, another
        // algorithm would.
        SummaryCase{"Stalled", 0.99, RunStop::kStalled, 0, {"/r/x.out"},
                    "  The constraints have been satisfied: CONSTR = 9.900000E-01 after 1000 cycles.\n" +
                        std::string(kStall) + kReportOnly},
        // The count is the Cambridge algorithm's own, after ZSPA's restart.
        SummaryCase{"HandedOverAndConverged", 1.00001, RunStop::kConverged, 0, kFiles,
                    "  The constraints have been satisfied: CONSTR = 1.000010E+00 after 1000 cycles.\n" +
                        std::string(kHandOver) + kFileList,
                    "", 3, 117},
        SummaryCase{"HandedOverAndStalled", 0.99, RunStop::kStalled, 0, kFiles,
                    "  The constraints have been satisfied: CONSTR = 9.900000E-01 after 1000 cycles.\n" +
                        std::string(kHandOver) + kStall + kFileList,
                    "", 3, 117},
        SummaryCase{"HandedOverAtTheCycleLimit", 67.25, RunStop::kCycleLimit, 0, kFiles,
                    "  The constraints have not been satisfied: CONSTR = 6.725000E+01 after 1000 cycles.\n" +
                        std::string(kHandOver) + kCycleLimit + kFileList,
                    "", 3, 117},
        // Stopped within the restart: no hand-over came.
        SummaryCase{"InterruptedInZspasRestart", 3.5, RunStop::kInterrupted, SIGINT, kFiles,
                    "  The constraints have not been satisfied: CONSTR = 3.500000E+00 after 1000 cycles.\n"
                    "  ZSPA found no acceptable step in 21 trials at cycle 3 and started again from cycle 1; the "
                    "cycles\n"
                    "  above are those of its restart.\n"
                    "  The calculation was interrupted by SIGINT; the results were saved as they stood.\n" +
                        std::string(kFileList),
                    "", 3, 0},
        // Files not written: why, and what the file of that name holds.
        SummaryCase{"SomeFilesNotWritten", 1.00015, RunStop::kConverged, 0, {"/r/x.fba"},
                    "  The constraints have been satisfied: CONSTR = 1.000150E+00 after 1000 cycles.\n"
                    "  Result files:\n"
                    "    /r/x.fba\n"
                    "  Not written:\n"
                    "    /r/x.out (a pipe that no one reads)\n"
                    "    /r/x_eps.raw (the report was not written); the file there is from an earlier run\n"
                    "    /r/x.pgrid (File too large); the file there is from an earlier report of this run\n"
                    "\n",
                    "", 0, 0,
                    {{"/r/x.out", "a pipe that no one reads", UnwrittenFile::Left::kNothing},
                     {"/r/x_eps.raw", "the report was not written", UnwrittenFile::Left::kEarlierRun},
                     {"/r/x.pgrid", "File too large", UnwrittenFile::Left::kEarlierReport}}},
        SummaryCase{"NoFileWritten", 1.00015, RunStop::kConverged, 0, {},
                    "  The constraints have been satisfied: CONSTR = 1.000150E+00 after 1000 cycles.\n"
                    "  Not written:\n"
                    "    /r/x.out (No space left on device)\n"
                    "\n",
                    "", 0, 0,
                    {{"/r/x.out", "No space left on device", UnwrittenFile::Left::kNothing}}},
        // Within the tolerance, but the run's own test was not met: the
        // entropy may still be short of its maximum.
        SummaryCase{"SatisfiedAtTheCycleLimit", 0.9999, RunStop::kCycleLimit, 0, {"/r/x.out"},
                    "  The constraints have been satisfied: CONSTR = 9.999000E-01 after 1000 cycles.\n" +
                        std::string(kCycleLimit) + kReportOnly},
        // More cycles would only repeat the last 200: the advice is another
        // algorithm, not a higher limit; one cycle fewer of it is a run that
        // may still move.
        SummaryCase{"StillAtTheCycleLimit", 0.99, RunStop::kCycleLimit, 0, kFiles,
                    "  The constraints have been satisfied: CONSTR = 9.900000E-01 after 1000 cycles.\n" +
                        std::string(kStill) + kFileList,
                    "", 0, 0, {}, 800},
        SummaryCase{"BarelyMovingAtTheCycleLimit", 0.99, RunStop::kCycleLimit, 0, kFiles,
                    "  The constraints have been satisfied: CONSTR = 9.900000E-01 after 1000 cycles.\n" +
                        std::string(kCycleLimit) + kFileList,
                    "", 0, 0, {}, 801},
        SummaryCase{"HandedOverAndStillAtTheCycleLimit", 0.99, RunStop::kCycleLimit, 0, kFiles,
                    "  The constraints have been satisfied: CONSTR = 9.900000E-01 after 1000 cycles.\n" +
                        std::string(kHandOver) + kStill + kFileList,
                    "", 3, 117, {}, 800},
        // The stretch says nothing about runs that other ends stopped.
        SummaryCase{"StalledAfterAStretch", 0.99, RunStop::kStalled, 0, kFiles,
                    "  The constraints have been satisfied: CONSTR = 9.900000E-01 after 1000 cycles.\n" +
                        std::string(kStall) + kFileList,
                    "", 0, 0, {}, 300},
        SummaryCase{"Interrupted", 3.5, RunStop::kInterrupted, SIGTERM, kFiles,
                    "  The constraints have not been satisfied: CONSTR = 3.500000E+00 after 1000 cycles.\n"
                    "  The calculation was interrupted by SIGTERM; the results were saved as they stood.\n" +
                        std::string(kFileList)},
        SummaryCase{"NothingWritten", 2.0, RunStop::kInterrupted, SIGINT, {},
                    "  The constraints have not been satisfied: CONSTR = 2.000000E+00 after 1000 cycles.\n"
                    "  The calculation was interrupted by SIGINT; the results were saved as they stood.\n"
                    "  No result file was written.\n"
                    "\n"}),
    [](const ::testing::TestParamInfo<SummaryCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------- the whole program

// korvane started with its output (both streams) into a pipe that the test
// reads as the run goes on; standard input closed, C locale, two threads.
class PipedRun {
 public:
  // file_size: a limit on the size of every file the program writes
  // (ulimit -f), in bytes, set once the run has passed its checks and opens
  // its first file for writing: as a disk that fills during the run.
  PipedRun(const std::string& dir, const std::string& prf, rlim_t file_size = RLIM_INFINITY) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string v = *e;
      if (v.rfind("LC_ALL=", 0) != 0 && v.rfind("OMP_NUM_THREADS=", 0) != 0) env.push_back(v);
    }
    env.push_back("LC_ALL=C");
    env.push_back("OMP_NUM_THREADS=2");
    if (file_size != RLIM_INFINITY) {
      // A sanitized build's runtime would refuse to come after the
      // preloaded library.
      env.push_back("LD_PRELOAD=" + std::string(KORVANE_LOWER_FILE_SIZE_LIMIT));
      env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
      env.push_back("KORVANE_TEST_FILE_SIZE=" + std::to_string(file_size));
    }
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(&v[0]);
    envp.push_back(nullptr);
    std::string exe = KORVANE_EXE, arg = prf;
    char* argv[] = {&exe[0], &arg[0], nullptr};
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls between fork and exec.
      const int in = open("/dev/null", O_RDONLY);
      if (in < 0 || chdir(dir.c_str()) != 0) _exit(127);
      dup2(in, 0);
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      close(fds[0]);
      close(fds[1]);
      DefaultActions();
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
    close(fds[1]);
    fd_ = fds[0];
  }
  ~PipedRun() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  bool started() const { return pid_ > 0 && fd_ >= 0; }
  // Nobody reads the output any more: the program's next write meets a
  // closed pipe.
  void CloseOutput() {
    close(fd_);
    fd_ = -1;
  }

  // Reads until `what` has arrived or the output ends; false after a minute
  // (or the seconds given) without it.
  bool ReadUntil(const std::string& what, int seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (text_.find(what) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[65536];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n == 0) return false;
      if (n < 0) continue;
      text_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  bool Running() {
    int status;
    return waitpid(pid_, &status, WNOHANG) == 0;
  }
  void Signal(int sig) { kill(pid_, sig); }
  // Reads to the end of the output and waits for the process; the wait
  // status, or -1 after `seconds` (a minute unless given).
  int Finish(int seconds = 60) {
    if (fd_ >= 0) ReadUntil(std::string(1, '\0'), seconds);  // a NUL never comes: read to the end
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      usleep(10000);
    }
    exited_ = true;
    return status;
  }
  const std::string& Text() const { return text_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool exited_ = false;
  std::string text_;
};

struct ProgramCase {
  const char* name;
  int signal_number;
  int algorithm;
  const char* signal_name;
};

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

// A run of the P1 example in a directory of its own that would take hours.
class SlowProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    IO::Init(KORVANE_EXE);
    dir_ = test_files::MakeTempDir("korvane_interrupted");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { test_files::RemoveDir(dir_); }

  // The P1 example with a run that would take hours: a tiny fixed lambda
  // (t = 0) and no practical cycle limit.
  std::string Conditions(int algorithm) {
    const std::string src = std::string(KORVANE_SOURCE_DIR) + "/examples/p1-two-atoms/p1-two-atoms";
    WriteFile(dir_ + "/p1.mem", ReadFile(src + ".mem"));
    MEMParam p;
    EXPECT_TRUE(p.ReadConditions(src + ".prf"));
    p.data_path_ = dir_ + "/p1.mem";
    p.algorithm_ = algorithm;
    p.lambda_ = 1e-7;
    p.coef_t_ = 0.0f;
    p.max_cycles_ = 100000000;
    EXPECT_TRUE(p.WriteConditions());
    return p.prf_path_;
  }

  std::string dir_;
};

class InterruptedProgram : public SlowProgram, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(InterruptedProgram, SavesTheResultsAndExitsWith128PlusTheSignal) {
  const ProgramCase& c = GetParam();
  PipedRun run(dir_, Conditions(c.algorithm));
  ASSERT_TRUE(run.started());
  // Progress arrives while the run goes on.
  ASSERT_TRUE(run.ReadUntil(" CYCLE 20:")) << run.Text();
  ASSERT_TRUE(run.Running()) << run.Text();
  const std::size_t before = run.Text().size();
  run.Signal(c.signal_number);
  const int status = run.Finish();
  ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << run.Text().substr(before);
  EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal_number);

  const std::string after = run.Text().substr(before);
  EXPECT_NE(after.find("  Elapsed times:\n"), std::string::npos) << after;
  EXPECT_NE(after.find("  The constraints have not been satisfied: CONSTR = "), std::string::npos) << after;
  EXPECT_NE(after.find("  The calculation was interrupted by " + std::string(c.signal_name) +
                       "; the results were saved as they stood.\n"),
            std::string::npos)
      << after;
  EXPECT_NE(after.find("  Result files:\n    " + dir_ + "/p1.out\n    " + dir_ + "/p1_eps.raw\n    " + dir_ +
                       "/p1.pgrid\n    " + dir_ + "/p1.fba\n"),
            std::string::npos)
      << after;
  // The run stopped within the ZSPA part: no Cambridge run started.
  EXPECT_EQ(Count(after, "      C = "), 0) << after;

  const std::string report = ReadFile(dir_ + "/p1.out");
  EXPECT_NE(report.find("      The constraints have not been satisfied.\n"
                        "      The calculation was interrupted before the constraints were satisfied.\n"),
            std::string::npos)
      << report;
  // The entropy of the densities reached, not a 0 left by the completion
  // step (which does not compute it under algorithm 3).
  const std::size_t at = report.find("  Information Entropy (+) = ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_LT(std::atof(report.c_str() + at + 28), 0.0) << report.substr(at, 60);
  // The densities file holds every voxel of the 24^3 grid (one operator,
  // no symmetry block).
  struct stat st {};
  ASSERT_EQ(0, stat((dir_ + "/p1.pgrid").c_str(), &st));
  EXPECT_EQ(st.st_size, 152 + 4 * 24 * 24 * 24);
  EXPECT_FALSE(ReadFile(dir_ + "/p1.fba").empty());
  EXPECT_FALSE(ReadFile(dir_ + "/p1_eps.raw").empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedProgram,
                         ::testing::Values(ProgramCase{"CtrlCOnZspa", SIGINT, 0, "SIGINT"},
                                           ProgramCase{"TermOnZspaThenCambridge", SIGTERM, 3, "SIGTERM"},
                                           ProgramCase{"HangUpOnZspa", SIGHUP, 0, "SIGHUP"}),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) {
                           return std::string(info.param.name);
                         });

// A second signal while the first one's cycle runs: the run ends at once by
// that signal and says that it saved nothing; the result files of an
// earlier run stay as they were. (Two different signals, sent one after the
// other: two of one kind could arrive as one.)
TEST_F(SlowProgram, SecondSignalSavesNothing) {
  const std::string prf = Conditions(0);
  const std::vector<std::string> results = {dir_ + "/p1.out", dir_ + "/p1_eps.raw", dir_ + "/p1.pgrid",
                                            dir_ + "/p1.fba"};
  for (const std::string& path : results) WriteFile(path, "earlier " + path + "\n");
  PipedRun run(dir_, prf);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.ReadUntil(" CYCLE 20:")) << run.Text();
  const std::size_t before = run.Text().size();
  run.Signal(SIGINT);
  run.Signal(SIGTERM);
  const int status = run.Finish();
  // Either may be taken first.
  ASSERT_TRUE(WIFSIGNALED(status) && (WTERMSIG(status) == SIGTERM || WTERMSIG(status) == SIGINT))
      << status << "\n" << run.Text().substr(before);
  const std::string after = run.Text().substr(before);
  EXPECT_NE(after.find("\nKorvane: a second signal: the run stops now; its results are not saved (the result "
                       "files of earlier runs are kept).\n"),
            std::string::npos)
      << after;
  EXPECT_EQ(Count(after, "  The constraints have "), 0) << after;
  for (const std::string& path : results) EXPECT_EQ(ReadFile(path), "earlier " + path + "\n");
  EXPECT_TRUE(TemporaryFiles(dir_).empty());
}

// ------------------------------------- results that cannot be saved, waits

// The P1 example, which converges within a second, in a directory of its own.
class ProgramSaves : public ::testing::Test {
 protected:
  void SetUp() override {
    IO::Init(KORVANE_EXE);
    dir_ = test_files::MakeTempDir("korvane_saves");
    ASSERT_FALSE(dir_.empty());
    const std::string src = std::string(KORVANE_SOURCE_DIR) + "/examples/p1-two-atoms/p1-two-atoms";
    WriteFile(dir_ + "/p1-two-atoms.mem", ReadFile(src + ".mem"));
    WriteFile(dir_ + "/p1-two-atoms.prf", ReadFile(src + ".prf"));
  }
  void TearDown() override { test_files::RemoveDir(dir_); }

  std::string Path(const char* ext) const { return dir_ + "/p1-two-atoms" + ext; }
  std::string Prf() const { return Path(".prf"); }

  std::string dir_;
  const std::vector<const char*> kResults = {".out", "_eps.raw", ".pgrid", ".fba"};
};

// Result files that cannot be written: the run goes on, says "Failed to
// write" for each as it comes, ends with status 2, and its last lines name
// every file not written, with why and whether the file of that name is an
// earlier run's (a later restart would read it). The earlier files stay as
// they were and no temporary file is left.
struct UnsavedCase {
  const char* name;
  rlim_t file_size;                   // a limit on the size of every file written (ulimit -f)
  const char* pipe;                   // the result that is a pipe no one reads, or ""
  std::vector<const char*> earlier;   // results of an earlier run beside the data set
  std::vector<const char*> failed;    // the "Failed to write" lines, in order
  std::string files;                  // the last lines from the list of files on, <P> for the path before the extension
};

void PrintTo(const UnsavedCase& c, std::ostream* os) { *os << c.name; }

class UnsavedFiles : public ProgramSaves, public ::testing::WithParamInterface<UnsavedCase> {};

TEST_P(UnsavedFiles, AreNamedInTheLastLinesWithWhy) {
  const UnsavedCase& c = GetParam();
  if (c.file_size != RLIM_INFINITY && sanitizer_build::kThreadSanitized)
    GTEST_SKIP() << sanitizer_build::kNoFileSizeLimit;
  for (const char* ext : c.earlier) WriteFile(Path(ext), std::string("earlier ") + ext + "\n");
  if (*c.pipe != '\0') {
    ASSERT_EQ(0, mkfifo(Path(c.pipe).c_str(), 0600));
  }
  PipedRun run(dir_, Prf(), c.file_size);
  ASSERT_TRUE(run.started());
  const int status = run.Finish(30);
  ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << run.Text();
  EXPECT_EQ(WEXITSTATUS(status), 2) << run.Text();
  std::string failed;
  for (const char* ext : c.failed) failed += "Failed to write " + Path(ext) + "\n";
  EXPECT_NE(run.Text().find(failed), std::string::npos) << run.Text();
  EXPECT_EQ(Count(run.Text(), "Failed to write "), static_cast<int>(c.failed.size())) << run.Text();
  std::string want = c.files;
  for (std::size_t at; (at = want.find("<P>")) != std::string::npos;) want.replace(at, 3, Path(""));
  const std::size_t list = run.Text().find("\n  Result files:\n") != std::string::npos
                               ? run.Text().find("\n  Result files:\n")
                               : run.Text().find("\n  Not written:\n");
  ASSERT_NE(list, std::string::npos) << run.Text();
  EXPECT_EQ(run.Text().substr(list + 1), want);
  for (const char* ext : c.earlier) EXPECT_EQ(ReadFile(Path(ext)), std::string("earlier ") + ext + "\n") << ext;
  EXPECT_TRUE(TemporaryFiles(dir_).empty());
  if (*c.pipe != '\0') {
    struct stat st {};
    ASSERT_EQ(0, stat(Path(c.pipe).c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, UnsavedFiles,
    ::testing::Values(
        // The report, the densities and the feedback file exceed a limit
        // lowered during the run: their writes fail as on a disk that has
        // filled, instead of SIGXFSZ killing the run; the histogram is not
        // written without its report.
        UnsavedCase{"FileSizeLimit", 8192, "", {".out", "_eps.raw", ".pgrid", ".fba"}, {".out", ".pgrid", ".fba"},
                    "  Not written:\n"
                    "    <P>.out (File too large); the file there is from an earlier run\n"
                    "    <P>_eps.raw (the report was not written); the file there is from an earlier run\n"
                    "    <P>.pgrid (File too large); the file there is from an earlier run\n"
                    "    <P>.fba (File too large); the file there is from an earlier run\n"
                    "\n"},
        // A pipe that no one reads is not waited for.
        UnsavedCase{"DensitiesPipe", RLIM_INFINITY, ".pgrid", {}, {".pgrid"},
                    "  Result files:\n"
                    "    <P>.out\n"
                    "    <P>_eps.raw\n"
                    "    <P>.fba\n"
                    "  Not written:\n"
                    "    <P>.pgrid (a pipe that no one reads)\n"
                    "\n"},
        UnsavedCase{"ReportPipe", RLIM_INFINITY, ".out", {"_eps.raw"}, {".out"},
                    "  Result files:\n"
                    "    <P>.pgrid\n"
                    "    <P>.fba\n"
                    "  Not written:\n"
                    "    <P>.out (a pipe that no one reads)\n"
                    "    <P>_eps.raw (the report was not written); the file there is from an earlier run\n"
                    "\n"}),
    [](const ::testing::TestParamInfo<UnsavedCase>& info) { return std::string(info.param.name); });

// A reader of the progress lines that goes away (korvane x.prf | head) ends
// neither the run nor its saving: the run completes and writes its results.
TEST_F(ProgramSaves, ClosedOutputPipeLetsTheRunSaveItsResults) {
  PipedRun run(dir_, Prf());
  ASSERT_TRUE(run.started());
  run.CloseOutput();
  const int status = run.Finish(60);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (const char* ext : kResults) EXPECT_FALSE(ReadFile(Path(ext)).empty()) << ext;
  EXPECT_TRUE(TemporaryFiles(dir_).empty());
}

// A pipe named as the data set waits for its writer, as any reader does; a
// single SIGTERM ends that wait (and the process, by the signal).
TEST_F(ProgramSaves, TermEndsTheWaitForAnInputPipe) {
  std::remove(Path(".mem").c_str());
  ASSERT_EQ(0, mkfifo(Path(".mem").c_str(), 0600));
  PipedRun run(dir_, Prf());
  ASSERT_TRUE(run.started());
  // The program is waiting once it has opened nothing more for a while;
  // the signal ends it wherever it is before the analysis.
  usleep(300000);
  ASSERT_TRUE(run.Running()) << run.Text();
  run.Signal(SIGTERM);
  const int status = run.Finish(30);
  ASSERT_NE(status, -1) << run.Text();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << "\n" << run.Text();
}

}  // namespace
