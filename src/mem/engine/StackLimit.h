#pragma once
// The stack limit (ulimit -s). The main thread's stack may grow only to the
// limit, and the thread library gives each worker a stack of that size where
// OMP_STACKSIZE names none. A limit too small for the run's deepest calls is
// a segmentation fault with no word, in the table readers or later; it is
// refused at start-up instead, before anything is read.

#include <string>

// The least stack limit a run takes, in bytes. The deepest calls of the
// measured runs (every example on one thread and on four, plans measured and
// read, densities read back, the dialogue, a data set that runs out of
// memory) reach 25 KB below the top of the main thread's stack, its
// environment included, 27 KB in a build without optimisation; the rest is
// margin for paths that go deeper. Workers need no more than the least stack
// the runtime takes (16 KB): the same runs, and grids up to 250^3, gave the
// same results on such stacks.
constexpr double kLeastStackLimit = 64.0 * 1024.0;

// "" when the stack limit is at least what a run takes, or when there is
// none; otherwise the message that names the limit and what a run needs.
std::string StackLimitProblem(double limit_bytes);

// The soft stack limit of this process in bytes; negative when there is none
// or it cannot be read.
double StackLimitBytes();
