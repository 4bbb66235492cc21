// The wait policy of the thread runtime.

#include "mem/engine/WaitPolicy.h"

#include <unistd.h>

#include <cstdlib>

void ChooseWaitPolicy(char** argv) {
  if (argv == nullptr || argv[0] == nullptr) return;
  if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) return;
  // The variable set here also tells the new process not to start again.
  if (setenv("GOMP_SPINCOUNT", kSpinCount, 0) != 0) return;
  execv("/proc/self/exe", argv);
  // Not started again: this process's runtime keeps its own setting.
}
