#pragma once
// The thread team's own memory. The OpenMP runtime creates the team at the
// first parallel region, a stack for each thread beside the first; when a
// stack cannot be mapped, the runtime ends the process with a line of its
// own. The stacks are held against the address-space and data-size limits
// before the team exists, so that a run that cannot have them ends with the
// program's message instead.

#include <string>

// Bytes of one worker's stack: OMP_STACKSIZE (or GOMP_STACKSIZE) where set
// ("512", "16M", in kilobytes without a unit), else the thread library's
// default, with its guard page.
double WorkerStackBytes();

// "" when a team of `threads` fits into what the process may still map;
// otherwise the message that says what it needs.
std::string TeamMemoryProblem(int threads);

// The value of OMP_STACKSIZE's form (a number, then B, K, M or G, kilobytes
// without one) in bytes; negative when the text is no size.
double StackSizeValue(const std::string& text);
