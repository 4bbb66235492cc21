// The end-of-run summary on standard output. Only the report said whether
// the constraints were satisfied; a user watching the screen (or a log) now
// sees it too, how the run ended (ZSPA's hand-over to the Cambridge
// algorithm, the cycle limit with what to change, a stall or a standstill,
// a signal), and which result files were written and which not, with why.

#include "mem/results/RunSummary.h"

#include <signal.h>

#include "base/IO.h"
#include "mem/Interruption.h"
#include "mem/MEMData.h"
#include "mem/results/ResultWriters.h"

namespace {

const char* SignalName(int signal_number) {
  switch (signal_number) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

// Told whenever the limit ended the run, also with CONSTR below 1: the
// report counts that as satisfied, but the run's own test was not met, and
// the entropy may still be short of its maximum. The advice names what the
// run was started from: an "alb" run has no conditions file and no restart.
void PrintCycleLimit(const MEMData& d) {
  IO::Printf("  The run stopped at the maximum number of cycles (%d) before its own convergence test was\n"
             "  met: the entropy may not be at its maximum. To let it go further, raise ",
             d.run_.max_cycles);
  if (!d.param_.alb_path_.empty())
    IO::Printf("the maximum number\n  of cycles, item 11 of the \"alb\" file:\n    %s\n", d.param_.alb_path_.c_str());
  else
    IO::Printf("\"Maximum number of\n"
               "  cycles\" in the conditions file, or restart from the densities file (\"From which densities\n"
               "  will you start?\" 1).\n");
}

// A Cambridge run that the limit ended at a standstill: its CONSTR has kept
// one value for hundreds of cycles, and a higher limit would only repeat
// them.
void PrintStill(const MEMData& d) {
  IO::Printf("  The run stopped at the maximum number of cycles (%d) before its own convergence test was\n"
             "  met, but CONSTR has not changed since cycle %d, and more cycles would not change that: the\n"
             "  Cambridge algorithm has come to a standstill, and the entropy may not be at its maximum. To\n"
             "  reach it, use the L-BFGS algorithm (\"Optimization algorithm\" 1).\n",
             d.run_.max_cycles, d.run_.constr_stretch.Since());
}

// A run that no step size could take further: the constraints may hold, but
// the entropy is short of its maximum, and more cycles would not help. Only
// the Cambridge algorithm ends so (ZSPA gives way to it instead).
void PrintStall() {
  IO::Printf("  The Cambridge algorithm stopped before its own convergence test was met, as no step size\n"
             "  raises Q: the entropy may not be at its maximum. To reach it, use the L-BFGS algorithm\n"
             "  (\"Optimization algorithm\" 1).\n");
}

// ZSPA that found no acceptable step: the cycle counts start again twice, so
// the count above would be misread without this.
void PrintZspaFallback(const RunState& r) {
  if (r.zspa_restarted_at == 0) return;
  IO::Printf("  ZSPA found no acceptable step in 21 trials at cycle %d and started again from cycle 1;",
             r.zspa_restarted_at);
  if (r.cambridge_from > 0)
    IO::Printf(" after\n  cycle %d of that run it gave way to the Cambridge algorithm, whose own cycles are counted "
               "above.\n",
               r.cambridge_from);
  else if (r.cambridge_refused_at > 0)
    IO::Printf(" after\n  cycle %d of that run it would have given way to the Cambridge algorithm, but the Cambridge\n"
               "  algorithm's vectors do not fit into memory:\n    %s.\n  The analysis ends with ZSPA's densities of "
               "that cycle; the cycles above are those of its restart.\n",
               r.cambridge_refused_at, r.cambridge_refused_why.c_str());
  else
    IO::Printf(" the cycles\n  above are those of its restart.\n");
}

// Why a file is missing from the list, and that the file of its name, if
// any, is not this run's final one.
void PrintUnwritten(const UnwrittenFile& u) {
  IO::Printf("    %s (%s)", u.path.c_str(), u.reason.c_str());
  switch (u.left) {
    case UnwrittenFile::Left::kEarlierRun:
      IO::Printf("; the file there is from an earlier run\n");
      break;
    case UnwrittenFile::Left::kEarlierReport:
      IO::Printf("; the file there is from an earlier report of this run\n");
      break;
    case UnwrittenFile::Left::kNothing:
      IO::Printf("\n");
      break;
  }
}

void PrintFiles(const MEMData& d) {
  if (!d.files_written_.empty()) {
    IO::Printf("  Result files:\n");
    for (const std::string& path : d.files_written_) IO::Printf("    %s\n", path.c_str());
  }
  if (!d.files_not_written_.empty()) {
    IO::Printf("  Not written:\n");
    for (const UnwrittenFile& u : d.files_not_written_) PrintUnwritten(u);
  }
  if (d.files_written_.empty() && d.files_not_written_.empty()) IO::Printf("  No result file was written.\n");
  IO::Printf("\n");
}

}  // namespace

void PrintRunSummary(const MEMData& d) {
  const bool satisfied = ConstraintsSatisfied(d);
  IO::Printf("  The constraints have %sbeen satisfied: CONSTR = %.6E after %d cycles.\n", satisfied ? "" : "not ",
             d.constr_, d.cycle_);
  PrintZspaFallback(d.run_);
  if (d.run_stop_ == RunStop::kInterrupted) {
    IO::Printf("  The calculation was interrupted by %s; the results were saved as they stood.\n",
               SignalName(interruption::Signal()));
  } else if (d.run_stop_ == RunStop::kCycleLimit) {
    if (d.run_.constr_stretch.StillAt(d.cycle_))
      PrintStill(d);
    else
      PrintCycleLimit(d);
  } else if (d.run_stop_ == RunStop::kStalled && d.run_.cambridge_refused_at == 0) {
    // (A restart of ZSPA that stalled and could not give way is told above.)
    PrintStall();
  }
  PrintFiles(d);
  IO::Flush();
}
