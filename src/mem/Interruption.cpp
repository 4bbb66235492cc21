// Signal handling of an analysis: a flag for the cycle loops, and an exit at
// once on the second signal (or on the first, before the analysis).

#include "mem/Interruption.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "base/ReplacingFile.h"

namespace {

// The signals that stop a run with its results saved; a closed terminal
// (SIGHUP) is one of them, unless the run was started under nohup.
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A signal is taken by whichever thread of the run does not block it, an
// OpenMP worker as well as the main thread, and the cycle loops read the
// request on another thread than the handler that set it: the flags are
// atomics, which a handler may use only when they are lock-free. A value is
// stored with release and read with acquire, so that a thread that sees it
// also sees what was done before it was set.
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");
std::atomic<int> g_signal{0};
std::atomic<int> g_saving{0};  // set once the analysis has results to save
// What this run's result files hold, for the word on a second signal.
enum ResultState { kNoneWritten = 0, kSomeWritten = 1, kSaved = 2 };
std::atomic<int> g_results{kNoneWritten};
// Set by the one handler that ends the process.
std::atomic<int> g_ending{0};

// write() is safe in a handler, stdio is not; the words go to standard error
// so that they do not cut into the progress lines of standard output.
void Say(const char* text, std::size_t size) {
  const ssize_t ignored = write(STDERR_FILENO, text, size);
  (void)ignored;
}

// The second signal's word: what of this run stays.
void SaySecondSignal() {
  static const char kNothing[] =
      "\nKorvane: a second signal: the run stops now; its results are not saved (the result files of earlier "
      "runs are kept).\n";
  static const char kSome[] =
      "\nKorvane: a second signal: the run stops now; its last results are not saved (each result file stays "
      "as it was last written, by this run or an earlier one).\n";
  static const char kAll[] = "\nKorvane: a second signal: the run stops now; its results were saved already.\n";
  const int results = g_results.load(std::memory_order_acquire);
  if (results == kSaved)
    Say(kAll, sizeof kAll - 1);
  else if (results == kSomeWritten)
    Say(kSome, sizeof kSome - 1);
  else
    Say(kNothing, sizeof kNothing - 1);
}

// Ends the process by the signal itself, so that a calling shell sees what
// ended the program, after removing the temporary file of any result being
// saved (the earlier file of that name stays as it was). Only
// async-signal-safe calls here. The other stop signals stay blocked, as the
// handler has them, so that none acts before this one ends the process.
[[noreturn]] void EndNow(int signal_number) {
  ReplacingFile::RemoveTemporaries();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signal_number, &dfl, nullptr);
  // The signal is blocked while its handler runs; unblocked, it acts now.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);  // in case the default action was to ignore
}

// Ends the process, after the second signal's word when `second`. A stop
// signal that another thread takes meanwhile adds no line, and its thread
// waits for the end: it must not go on to write (a temporary file created
// after they were removed would stay).
[[noreturn]] void EndOnce(int signal_number, bool second) {
  if (g_ending.exchange(1, std::memory_order_acq_rel) != 0)
    for (;;) pause();
  if (second) SaySecondSignal();
  EndNow(signal_number);
}

// The interrupted code may be about to read errno (a failed write's reason
// for the list of files not written): the handler's own calls leave it.
class KeptErrno {
 public:
  KeptErrno() : saved_(errno) {}
  ~KeptErrno() { errno = saved_; }
  KeptErrno(const KeptErrno&) = delete;
  KeptErrno& operator=(const KeptErrno&) = delete;

 private:
  int saved_;
};

extern "C" void OnSignal(int signal_number) {
  const KeptErrno kept;
  // Before the analysis there is nothing to save, and the user insists with
  // a second signal: either way the signal ends the process, also while it
  // waits (for a key, for the writer of a pipe named as input).
  if (g_saving.load(std::memory_order_acquire) == 0) EndOnce(signal_number, false);
  // Test and set in one step: of two signals taken at once by two threads,
  // only one is the first.
  int none = 0;
  if (!g_signal.compare_exchange_strong(none, signal_number, std::memory_order_acq_rel))
    EndOnce(signal_number, true);
  static const char kNotice[] =
      "\nKorvane: the run ends after this cycle and saves its results; a second signal stops it at once.\n";
  Say(kNotice, sizeof kNotice - 1);
}

void Handle(int signal_number) {
  // A signal that the caller set to be ignored (a job started in the
  // background, nohup) stays ignored.
  struct sigaction old {};
  if (sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  // No stop signal interrupts the handler: not between the test and the set
  // of the request, nor while a second signal ends the process.
  sigemptyset(&sa.sa_mask);
  for (int s : kStopSignals) sigaddset(&sa.sa_mask, s);
  // Interrupted writes to a pipe or terminal resume rather than fail, so no
  // progress line and no result file is lost to the signal.
  sa.sa_flags = SA_RESTART;
  sigaction(signal_number, &sa, nullptr);
}

}  // namespace

namespace interruption {

void Prepare() {
  // A file-size limit (ulimit -f) then makes the write fail, and the failure
  // is reported as for a full disk, instead of the signal killing the process
  // with a temporary file left beside an unsaved result.
  signal(SIGXFSZ, SIG_IGN);
  // A reader of the progress lines that goes away (korvane x.prf | head)
  // must not end the run unsaved: the lines then fail quietly, and the
  // result files are written as always.
  signal(SIGPIPE, SIG_IGN);
  for (int s : kStopSignals) Handle(s);
}

void Install() {
  g_saving.store(1, std::memory_order_release);
  for (int s : kStopSignals) Handle(s);
}

void Withdraw() { g_saving.store(0, std::memory_order_release); }

int Signal() { return g_signal.load(std::memory_order_acquire); }

int ExitStatus() { return 128 + Signal(); }

void NoteResultsWriting() {
  if (g_results.load(std::memory_order_acquire) == kNoneWritten)
    g_results.store(kSomeWritten, std::memory_order_release);
}

void NoteResultsSaved() { g_results.store(kSaved, std::memory_order_release); }

void Request(int signal_number) { g_signal.store(signal_number, std::memory_order_release); }

void Clear() {
  g_signal.store(0, std::memory_order_release);
  g_results.store(kNoneWritten, std::memory_order_release);
}

}  // namespace interruption
