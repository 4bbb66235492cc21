// The elapsed-time report of a completed run.

#include "mem/ElapsedTimes.h"

#include <cstdio>

// Adds two millisecond counts and prints each and their sum in seconds, then the sum in hours,
// minutes and seconds.
void PrintElapsedTimes(long prep_ms, long mem_ms) {
  const long total = prep_ms + mem_ms;
  std::puts("  Elapsed times:");
  std::printf("     Preparations for MEM analysis = %9.3f s\n", prep_ms / 1000.0);
  std::printf("                      MEM analysis = %9.3f s\n", mem_ms / 1000.0);
  std::printf("                Total Elapsed time = %9.3f s\n", total / 1000.0);
  // Integer division drops the milliseconds: 3725900 prints as 1 h 2 m 5 s.
  std::printf("                                             (  %ld h  %ld m %ld s)\n\n", total / 3600000,
              (total % 3600000) / 60000, ((total % 3600000) % 60000) / 1000);
}
