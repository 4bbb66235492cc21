#pragma once
// Ctrl-C (SIGINT), SIGTERM and SIGHUP during an analysis. The first such signal only
// asks the run to stop: the algorithm finishes its current cycle and ends as
// at the cycle limit, the result files are written as they stand, and the
// process exits with 128 + the signal number (130, 143, 129). A second signal ends
// the process at once, by the signal's default action, after removing the
// temporary file of a result being saved, and after one line on standard
// error that says what of the run's results stays.
//
// The handlers only set a flag (all that is safe inside a signal handler);
// the algorithms look at it between cycles.

namespace interruption {

// First thing in the process: a signal ends it at once (any wait included),
// removing the temporary file of anything being saved; SIGXFSZ and SIGPIPE
// are ignored, so that a file-size limit fails a write, and a closed output
// pipe the progress lines, instead of ending the process.
void Prepare();

// Installs the handlers for SIGINT, SIGTERM and SIGHUP that only ask the run to
// stop. Called once the analysis has something to save.
void Install();

// The analysis ended without results to save (it ran out of memory): a
// signal ends the process at once again, any wait included.
void Withdraw();

// The signal that asked the run to stop, 0 while none has.
int Signal();
inline bool Requested() { return Signal() != 0; }

// The exit status of an interrupted run: 128 + the signal number.
int ExitStatus();

// What the run's result files hold, for the second signal's word: the run
// has begun writing result files (an intermediate report, or the end), and
// its final results are all saved.
void NoteResultsWriting();
void NoteResultsSaved();

// What a first signal does; also lets tests interrupt a run. Clear forgets
// the request and what the run has written.
void Request(int signal_number);
void Clear();

}  // namespace interruption
