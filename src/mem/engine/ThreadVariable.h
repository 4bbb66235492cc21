#pragma once
// The user's thread count, OMP_NUM_THREADS, checked before the OpenMP runtime
// makes its first team. The runtime ignores a value it cannot read (after a
// warning) and takes every processor, and it tries to make a team of any
// size it reads: a count far above what the system can start ends the run in
// the runtime, without a message.

#include <string>
#include <vector>

// The counts of an OMP_NUM_THREADS value as the runtime reads it: whole
// numbers above 0, one per nesting level, separated by commas, blanks around
// each allowed. Empty when the value is no thread count ("0", "-1", "abc",
// "", "2x", "4,0").
std::vector<unsigned long> ThreadCountList(const char* value);

// The largest count a run takes: 1024, or the processor count where that is
// larger. Some threads more than processors (a run repeating another
// machine's thread count) stay as asked.
int ThreadCountBound();

// Puts OMP_NUM_THREADS right for this process and any process it starts:
// a value that is no thread count is taken out of the environment (the run
// then fits its own count, as without it); a count above ThreadCountBound()
// is lowered to it, in the environment and in the runtime. Returns the line
// that says so, empty when the value stands. Call it before the first
// parallel region and before the program starts itself again.
std::string SettleThreadCountVariable();

// True when OMP_NUM_THREADS holds a thread count: the user chose the count.
bool ThreadCountGiven();
