#pragma once
// The memory a run takes before its first check of its own: the space-group
// tables and the team of threads. In a control group too small for them the
// kernel kills the process while the tables load, with no word; the group's
// room is checked before they are loaded instead.

#include <string>

// What the start writes, at most, from the check on to the first check of
// the data set's run (the grid's or the completion's), in bytes: the
// space-group tables, the conditions and the data set. Measured on one
// thread (RssAnon and VmPTE): 13.7 MB to the team's check, almost all of it
// the tables; 14.1 MB to the first check of the data set's run for the
// examples with small data sets, 15.2 MB for the largest (sucrose, 117 KB of
// reflections). The rest is margin for other builds of the C++ library and
// allocator; a larger data set is held against the limit once it is read.
constexpr double kStartBytes = 16e6;

// What each thread of the team beside the first writes, at most, before the
// first check of the data set's run: its stack's first pages and its share
// of the allocator (measured at 9 to 12 KB), and the kernel's structures for
// it, which a control group is charged with (27 KB).
constexpr double kStartBytesPerThread = 64.0 * 1024.0;

// What the start of a run with a team of `threads` writes, at most.
double StartMemoryBytes(int threads);

// "" when the start of a run with a team of `threads` fits into what the
// process may still write; otherwise "Not enough memory to start the run: "
// and what it needs. The mapping limits are met by the tables' allocations,
// which fail and are said with their figures.
std::string StartMemoryProblem(int threads);
