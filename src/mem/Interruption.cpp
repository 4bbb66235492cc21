// Signal handling of an analysis: a flag for the cycle loops, and an exit at
// once on the second signal (or on the first, before the analysis).

#include "mem/Interruption.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>

#include "base/ReplacingFile.h"

namespace {

// The signals that stop a run with its results saved; a closed terminal
// (SIGHUP) is one of them, unless the run was started under nohup.
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_saving = 0;  // set once the analysis has results to save
// What this run's result files hold, for the word on a second signal.
enum ResultState { kNoneWritten = 0, kSomeWritten = 1, kSaved = 2 };
volatile sig_atomic_t g_results = kNoneWritten;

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
  if (g_results == kSaved)
    Say(kAll, sizeof kAll - 1);
  else if (g_results == kSomeWritten)
    Say(kSome, sizeof kSome - 1);
  else
    Say(kNothing, sizeof kNothing - 1);
}

// Ends the process by the signal itself, so that a calling shell sees what
// ended the program, after removing the temporary file of any result being
// saved (the earlier file of that name stays as it was). Only
// async-signal-safe calls here.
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

extern "C" void OnSignal(int signal_number) {
  // Before the analysis there is nothing to save, and the user insists with
  // a second signal: either way the signal ends the process, also while it
  // waits (for a key, for the writer of a pipe named as input).
  if (g_saving == 0) EndNow(signal_number);
  if (g_signal != 0) {
    SaySecondSignal();
    EndNow(signal_number);
  }
  g_signal = signal_number;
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
  sigemptyset(&sa.sa_mask);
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
  g_saving = 1;
  for (int s : kStopSignals) Handle(s);
}

void Withdraw() { g_saving = 0; }

int Signal() { return g_signal; }

int ExitStatus() { return 128 + g_signal; }

void NoteResultsWriting() {
  if (g_results == kNoneWritten) g_results = kSomeWritten;
}

void NoteResultsSaved() { g_results = kSaved; }

void Request(int signal_number) { g_signal = signal_number; }

void Clear() {
  g_signal = 0;
  g_results = kNoneWritten;
}

}  // namespace interruption
