#pragma once
// The thread team's own memory. The OpenMP runtime creates the team at the
// first parallel region, a stack for each thread beside the first; when a
// stack cannot be mapped, the runtime ends the process with a line of its
// own. The stacks are held against the address-space and data-size limits
// before the team exists, so that a run that cannot have them ends with the
// program's message instead.

#include <cstddef>
#include <string>

// OMP_STACKSIZE or GOMP_STACKSIZE as the runtime reads it: a whole number as
// strtoul reads it in base 10 (leading spaces, an optional sign, a '-'
// counting back from 2^64), spaces, an optional unit B, K, M or G in either
// case (kilobytes without one), spaces. False, with bytes untouched, where
// the runtime rejects the text as invalid: no number, anything else, or a
// number or product beyond 64 bits.
bool ReadStackSize(const char* text, unsigned long& bytes);

// The stack size a worker gets from the two variables' texts (null when
// unset) and the thread library's default. The runtime takes the first
// variable it can read, OMP_STACKSIZE before GOMP_STACKSIZE; a size that the
// thread library refuses (below its minimum) leaves the default.
std::size_t WorkerStackSize(const char* omp_stacksize, const char* gomp_stacksize, std::size_t default_size);

// Bytes a thread's stack of `size` maps, with its guard of `guard` bytes.
double StackMappingBytes(std::size_t size, std::size_t guard);

// Bytes that one worker's stack maps in this process.
double WorkerStackBytes();

// "" when a team of `threads` fits into what the process may still map;
// otherwise the message that says what it needs.
std::string TeamMemoryProblem(int threads);
