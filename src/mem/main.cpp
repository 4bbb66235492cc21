// Entry of korvane: one MEM analysis in a fixed order. Every fatal input
// error ends the process here, after its message, the exit prompt and a key.

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#if defined(__SSE__) || defined(__x86_64__)
#include <pmmintrin.h>
#include <xmmintrin.h>
#define KORVANE_HAVE_SSE_CONTROL 1
#endif

#include "base/AllocationFailure.h"
#include "base/Allocator.h"
#include "base/IO.h"
#include "base/MemoryLimit.h"
#include "core/SpaceGroup.h"
#include "mem/results/ElapsedTimes.h"
#include "mem/results/ResultFilesCheck.h"
#include "mem/results/RunSummary.h"
#include "mem/ExitPrompt.h"
#include "mem/Interruption.h"
#include "mem/engine/StackLimit.h"
#include "mem/engine/StartMemory.h"
#include "mem/engine/TeamMemory.h"
#include "mem/engine/ThreadCount.h"
#include "mem/engine/ThreadVariable.h"
#include "mem/engine/WaitPolicy.h"
#include "mem/MEMData3D.h"
#include "mem/NamedDataSet.h"
#include "mem/MEMParam.h"
#include "mem/input/ConditionsText.h"

// The thread runtime's switch for its own warnings, where the runtime has
// one (the Intel and LLVM runtimes do, GNU's does not).
extern "C" void kmp_set_warnings_off(void) __attribute__((weak));

namespace {

// How far a run has come, for the message when memory runs out: what it
// was doing names what the memory was for.
enum class RunStage { kStarting, kChecking, kPreparing };

const char kUsage[] =
    "Usage: korvane [FILE]\n"
    "\n"
    "Reconstructs the scattering density in a crystal's unit cell from structure factors\n"
    "by the maximum-entropy method.\n"
    "\n"
    "  FILE        a conditions file (*.prf), a data set (*.mem, *.mep, *.fos, *.fcf,\n"
    "              *.BayMEM) or an \"alb\" file (*.alb). With a data set, or without FILE,\n"
    "              the conditions are asked on standard input. A file whose name begins\n"
    "              with '-' is named as ./-name.\n"
    "  -h, --help  print this text and exit\n"
    "\n"
    "Exit status:\n"
    "  0              the run completed, converged or not\n"
    "  1              the input was refused; the run does not fit into memory (\"The grid\n"
    "                 ... does not fit into memory\", \"Not enough memory ...\") or into the\n"
    "                 stack limit (\"The stack limit ...\"); a result file cannot be written\n"
    "                 (\"Cannot write the result file ...\"), checked before the analysis; or\n"
    "                 it cannot go on (\"The run cannot go on: ...\"); each after its message\n"
    "                 and \"Press Enter key to exit.\"\n"
    "  2              the run completed, but its results could not be saved at its end\n"
    "  130, 143, 129  the run was stopped by SIGINT, SIGTERM or SIGHUP; its results are saved\n"
    "                 (a second signal stops it at once and saves nothing)\n"
    "\n"
    "Documentation: the folder docs/ of the Korvane sources (docs/README.md): the data-set\n"
    "formats, the conditions, the report and the densities file.\n";

[[noreturn]] void RefuseArgument(const char* why, const char* arg) {
  std::fprintf(stderr, "korvane: %s: %s\n\n", why, arg);
  std::fputs(kUsage, stderr);
  std::exit(1);
}

// A run reads one file. "-h" or "--help" alone prints the usage and ends
// with 0; any other argument that begins with '-' is no file name the
// program reads, and a second file would be left unread without a word:
// both get the usage on standard error and 1, before anything is read.
void AnswerArguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') continue;
    const std::string arg = argv[i];
    if (arg != "-h" && arg != "--help") RefuseArgument("unknown option", argv[i]);
  }
  if (argc > 2) RefuseArgument("a run reads one file; further argument", argv[2]);
  if (argc == 2 && argv[1][0] == '-') {
    std::fputs(kUsage, stdout);
    std::exit(0);
  }
}

// A thread count the run cannot take is put right before the runtime makes a
// team, and said once: here, before the program starts itself again with the
// corrected environment, in which the new process finds nothing to say.
void SettleThreadCount() {
  const std::string note = SettleThreadCountVariable();
  if (note.empty()) return;
  std::fputs(note.c_str(), stdout);
  std::fflush(stdout);
}

// Floating-point modes and locale, before the first parallel region: worker
// threads take over the main thread's floating-point control.
void PrepareProcess() {
#ifdef KORVANE_HAVE_SSE_CONTROL
  _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
  _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
#endif
  std::setlocale(LC_ALL, "");
  // Tables, conditions files and data sets use '.' as the decimal separator
  // whatever the user's locale.
  std::setlocale(LC_NUMERIC, "C");
  if (kmp_set_warnings_off != nullptr) kmp_set_warnings_off();
  SettleAllocator();
}

// The current directory is the base of every name given on the command line
// or typed in the dialogue.
// A folder that cannot be found (removed while the program starts) is
// refused: resolved against "/" the names would open other files.
void RecordCurrentDirectory(MEMParam& param) {
  if (!IO::currentDirectory(param.base_dir_)) ExitAfterPrompt();
  if (param.base_dir_.find('/') == std::string::npos) param.base_dir_ += '/';
}

// The conditions: from the file named on the command line, an "alb" file, or
// the dialogue.
void TakeConditions(MEMData3D& data, int argc, char** argv) {
  MEMParam& param = data.param_;
  if (argc < 2) {
    param.InputConditions(nullptr);
    return;
  }
  // An empty name names no file, as an empty answer to the dialogue's first
  // question does: made absolute it would be the current folder.
  if (argv[1][0] == '\0') {
    param.InputConditions("");
    return;
  }
  std::string path = argv[1];
  IO::toAbsolutePath(path, param.base_dir_);
  switch (check_format(path.c_str())) {
    case DataSetType::kConditions:
      RefuseFileWithoutStream(path);
      if (!param.ReadConditions(path)) {
        IO::PrintError("Failed to read condition file:\n%s\n", path.c_str());
        ExitAfterPrompt();
      }
      break;
    case DataSetType::kAlb:
      RefuseFileWithoutStream(path);
      param.alb_path_ = path;
      // A failed "alb" file names no data set: the message names the file.
      if (!data.ReadAlb(path)) {
        IO::PrintError("Failed to read input file:\n%s\n", path.c_str());
        ExitAfterPrompt();
      }
      break;
    default:
      // A data set that cannot be read ends the run before the questions.
      RefuseUnreadableNamedDataSet(path, check_format(path.c_str()));
      param.InputConditions(path.c_str());
      break;
  }
}

// The run ran out of memory: what it was doing, and the figures of the
// allocation that failed (what the process held with it, against what the
// limit lets it hold), so that the user knows how far to raise the limit.
[[noreturn]] void RefuseForMemory(std::unique_ptr<MEMData3D>& data, RunStage stage) {
  // Memory has run out: what the message names is kept on the stack, and
  // what the run holds goes back before anything is said.
  int g[3] = {0, 0, 0};
  char path[4096] = "";
  bool saving = false;
  if (data != nullptr) {
    for (int i = 0; i < 3; ++i) g[i] = data->grid_[i];
    std::snprintf(path, sizeof path, "%s", data->param_.data_path_.c_str());
    saving = data->saving_results_;
  }
  data.reset();
  ReleaseMemoryReserve();
  char what[sizeof path + 64];
  // The saving of the results lists a file that memory does not let it
  // write; only what it cannot even note of its files ends here, and that
  // is not the grid's.
  if (saving)
    std::snprintf(what, sizeof what, "Not enough memory to save the results");
  else if (stage == RunStage::kChecking)
    std::snprintf(what, sizeof what, "Not enough memory to check the result files");
  else if (stage == RunStage::kPreparing)
    std::snprintf(what, sizeof what, "Not enough memory for the grid (%d X %d X %d)", g[0], g[1], g[2]);
  else if (path[0] != '\0')
    std::snprintf(what, sizeof what, "Not enough memory to read the data set %s", path);
  else
    std::snprintf(what, sizeof what, "Not enough memory to start the run");
  try {
    const AllocationFailure failure = LastAllocationFailure();
    const std::string figures =
        failure.known ? ": " + ShortfallText(FailureShortfall(failure, ReadMemoryFigures())) : "";
    IO::PrintError("%s%s.\n", what, figures.c_str());
  } catch (const std::bad_alloc&) {
    // Not even the figures could be formed.
    IO::PrintError("%s.\n", what);
  }
  ExitAfterPrompt();
}

// A problem found before the analysis ends the run with its message, the
// prompt and status 1; "" lets it go on.
void RefuseOnProblem(const std::string& problem) {
  if (problem.empty()) return;
  IO::PrintError("%s", problem.c_str());
  ExitAfterPrompt();
}

// From the conditions to the end of the run; returns the exit status.
// `stage` follows the run: set to checking once the data set has been read,
// to preparing once the checks have passed.
int Analyse(MEMData3D& data, int argc, char** argv, RunStage& stage) {
  RecordCurrentDirectory(data.param_);
  TakeConditions(data, argc, argv);

  // A refused value has been named already; "not supported" would mislead.
  if (data.param_.refused_) ExitAfterPrompt();
  if (data.param_.type_ == DataSetType::kNone) {
    IO::PrintError("%s", NotADataSetReason(data.param_.data_path_, DataSetType::kNone).c_str());
    ExitAfterPrompt();
  }
  // One message and one key for a data set that cannot be opened, wherever
  // it was named.
  RefuseUnopenableDataSet(data.param_.data_path_);
  if (!data.ReadFobs()) {
    // A data set that was read, for a run that does not fit: the reading
    // did not fail, the memory did.
    if (!data.memory_refusal_.empty())
      IO::PrintError("%s", data.memory_refusal_.c_str());
    else
      IO::PrintError("Failed to read input file:\n%s\n", data.param_.data_path_.c_str());
    ExitAfterPrompt();
  }
  stage = RunStage::kChecking;
  // A run that could not move from its start is refused before anything is
  // prepared or written.
  RefuseOnProblem(data.param_.LambdaStartProblem());
  // Results that could not be saved are found now, not after the cycles:
  // the check at the end stays, for a disk that fills meanwhile. First
  // result files that their file system has no room for, or that are larger
  // than a file may be (their sizes follow from the grid and the
  // reflections): a file system without a free inode would otherwise fail
  // the trial file below, whose reason names no inode.
  data.planned_results_ = PlannedResultFiles(data);
  RefuseOnProblem(ResultRoomProblem(data.planned_results_));
  RefuseOnProblem(UnwritableResultProblem(data.param_));
  stage = RunStage::kPreparing;

  // The reading time counts in neither counter.
  double start = omp_get_wtime();
  data.nthreads_ = RuntimeTeamSize();
  // Without a thread count from the user, the run takes as many threads as
  // its size makes useful.
  data.fit_threads_ = !ThreadCountGiven();
  data.PrepareCalculation(timer_function::check_timer, &start);
  // From here on there are results to save: Ctrl-C or SIGTERM ends the run
  // after its current cycle, with its result files. The algorithms take
  // their memory before they write anything; memory that runs out while the
  // results are saved leaves unwritten only the files it concerns, which
  // the last lines list (status 2).
  interruption::Install();
  const int unsaved = data.MaxEnt();
  if (unsaved == 0) interruption::NoteResultsSaved();
  PrintElapsedTimes(data.prep_ms_, data.mem_ms_);
  PrintRunSummary(data);
  // A run whose final result files could not all be written ends with 2:
  // its results are not saved, which a script must not take for success.
  // A completed run ends with 0, converged or not; the summary says which.
  // One that a signal stopped ends with 128 + the signal's number.
  if (unsaved > 0) return 2;
  return data.run_stop_ == RunStop::kInterrupted ? interruption::ExitStatus() : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<MEMData3D> data;
  RunStage stage = RunStage::kStarting;
  // Nothing that a run meets ends it without a word: memory that runs out,
  // from the first line to the last result file, ends it with what it
  // needed; any other failure with what it was. Only the FFT library's own
  // buffers, taken inside its transforms, are beyond this: the library ends
  // the process itself when it cannot have one.
  try {
    KeepMemoryReserve();
    AnswerArguments(argc, argv);
    SettleThreadCount();
    ChooseWaitPolicy(argv);
    interruption::Prepare();
    PrepareProcess();
    // The tables lie beside the real executable, whatever link started it.
    const std::string exe_path = IO::RunningExecutable(argc > 0 ? argv[0] : nullptr);
    // Every data set names its group in the ordinary space-group tables:
    // without them the run ends here, after the table's own message,
    // instead of a reader blaming the data set for a setting it cannot find.
    const bool io_ready = IO::Init(exe_path.c_str());
    // A stack limit below what the run's deepest calls take would end it
    // with a segmentation fault and no word: refused before anything is read.
    RefuseOnProblem(StackLimitProblem(StackLimitBytes()));
    // In a control group too small for the tables and the team the kernel
    // would kill the process while the tables load: refused before, with
    // what the start needs.
    RefuseOnProblem(StartMemoryProblem(omp_get_max_threads()));
    if (io_ready && !_SpaceGroup::LoadSpaceGroupStd() && !_SpaceGroup::OrdinaryTablesLoaded())
      ExitAfterPrompt();
    // The team of threads starts at the first parallel region; one whose
    // stacks do not fit is refused before, with what it needs. The runtime
    // starts it whole, also where the run then fits fewer threads to its
    // grid.
    RefuseOnProblem(TeamMemoryProblem(omp_get_max_threads(), ThreadCountGiven()));
    data = std::make_unique<MEMData3D>();
    return Analyse(*data, argc, argv, stage);
  } catch (const std::bad_alloc&) {
    // With nothing left to save, a signal ends the process at once again.
    interruption::Withdraw();
    RefuseForMemory(data, stage);
  } catch (const std::exception& e) {
    interruption::Withdraw();
    data.reset();
    IO::PrintError("The run cannot go on: %s\n", e.what());
    ExitAfterPrompt();
  }
}
