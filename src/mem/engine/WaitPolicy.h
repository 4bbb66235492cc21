#pragma once
// How long the thread runtime's idle threads spin before they sleep.

// Unless the user chose a wait policy or spin count, sets a short spin
// (GOMP_SPINCOUNT) and starts the program again with the same arguments, so
// that the runtime, which reads its settings once at start-up, takes it.
// Returns (and the run goes on with the runtime's own setting) when the
// program cannot be started again, and starts nothing when it does not run
// as itself: under a debugger or tracer, or where /proc/self/exe is another
// file (the dynamic loader that started it, a checking tool such as
// valgrind). Call it first thing in main.
void ChooseWaitPolicy(char** argv);

// The spin count the program sets: idle threads spin for some tens of
// microseconds (enough to catch the next parallel region of a cycle on an
// idle machine), then sleep. The runtime's own default spins for
// milliseconds; on a machine whose other cores are busy, spinning threads
// then take the processor time of the threads that do the work, and every
// barrier waits for one that is not running.
constexpr const char* kSpinCount = "1000";
