#pragma once
// The thread team's own memory. The OpenMP runtime creates the team at the
// first parallel region, a stack for each thread beside the first; when a
// stack cannot be mapped, the runtime ends the process with a line of its
// own. The stacks are held against what the kernel maps (its overcommit
// rule) and against the address-space and data-size limits before the team
// exists, so that a run that cannot have them ends with the program's
// message instead.

#include <cstddef>
#include <string>

#include "base/MemoryLimit.h"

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

// Where a worker's stack size comes from: the setting a user changes.
enum class StackSetting {
  kOmpVariable,      // OMP_STACKSIZE
  kGompVariable,     // GOMP_STACKSIZE
  kStackLimit,       // the thread library's default, the stack limit (ulimit -s)
  kLibraryDefault,   // the thread library's default where the stack limit is unlimited
};

struct WorkerStack {
  std::size_t size = 0;
  StackSetting setting = StackSetting::kLibraryDefault;
  std::string value;  // the variable's text, as given
};

// As WorkerStackSize, with the setting the size comes from; the default is
// the stack limit's where `default_from_limit`.
WorkerStack WorkerStackFrom(const char* omp_stacksize, const char* gomp_stacksize, std::size_t default_size,
                            bool default_from_limit);

// The stacks of a team: one for each thread beside the first.
struct TeamStacks {
  int threads = 1;
  // Whether the user gave the count (OMP_NUM_THREADS); otherwise the
  // program starts the runtime's team of `threads` and takes up to as many
  // for the run, fewer on a small grid.
  bool count_given = true;
  WorkerStack stack;
  double writable = 0.0;  // what one stack maps with access: its mapping less the guard
  double guard = 0.0;     // the guard's bytes in the mapping
};

// What the process maps already, and what the mapping limits leave it.
struct ProcessMapping {
  double address_space = 0.0;  // VmSize
  double limit_room = -1.0;    // what ulimit -v and -d leave, the less of the two; negative when neither is set
  MemoryLimitKind limit = MemoryLimitKind::kUnknown;  // the limit that leaves limit_room
};

// "" when the kernel maps the team's stacks and, where their size is the one
// the user asked for (OMP_STACKSIZE or GOMP_STACKSIZE), the mapping limits
// leave room for them; otherwise the message that names the stack setting
// and the largest size that fits, within what the mapping limits leave the
// process too. A stack beyond the address space counts as beyond what the
// kernel maps at once, whatever its rule. Where the size named is all that
// the mapping limits or the commit limit leave the stacks, the message says
// that the analysis will need room beside them: it is not known before the
// data set has been read. Default stacks beyond a mapping limit are left to
// TeamMemoryProblem's shortfall, which names the limit to raise.
std::string StackMappingProblem(const TeamStacks& team, const KernelMappingRoom& kernel,
                                const ProcessMapping& process);

// Bytes a thread's stack of `size` maps, with its guard of `guard` bytes.
double StackMappingBytes(std::size_t size, std::size_t guard);

// "" when a team of `threads` fits into what the process may still map;
// otherwise the message that says what it needs. `count_given`: the user
// gave the count (OMP_NUM_THREADS), which the message names as such;
// otherwise it names up to `threads`.
std::string TeamMemoryProblem(int threads, bool count_given);
