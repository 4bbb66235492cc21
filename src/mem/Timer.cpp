// The timer callback of a run.

#include <omp.h>

#include "mem/MEMData.h"

namespace timer_function {

void check_timer(void* data, long& ms) {
  double& start = *static_cast<double*>(data);
  const double now = omp_get_wtime();
  // Summed in double precision and truncated towards zero, so fractions of a
  // millisecond are dropped at every call.
  ms = static_cast<long>(static_cast<double>(ms) + (now - start) * 1000.0);
  start = omp_get_wtime();
}

}  // namespace timer_function
