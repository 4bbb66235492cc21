// The elapsed-time report of a completed run.

#include "mem/results/ElapsedTimes.h"

// Prints two millisecond durations and their sum in seconds, through one function for standard
// output and any other stream.
void PrintElapsedTimes(long prep_ms, long mem_ms) { WriteElapsedTimes(stdout, prep_ms, mem_ms); }

void WriteElapsedTimes(FILE* f, long prep_ms, long mem_ms) {
  const long total = prep_ms + mem_ms;
  std::fputs("  Elapsed times:\n", f);
  std::fprintf(f, "     Preparations for MEM analysis = %9.3f s\n", prep_ms / 1000.0);
  std::fprintf(f, "                      MEM analysis = %9.3f s\n", mem_ms / 1000.0);
  std::fprintf(f, "                Total Elapsed time = %9.3f s\n", total / 1000.0);
  // Integer division drops the milliseconds: a total of 3725400 prints as 1 h 2 m 5 s.
  std::fprintf(f, "                                             (  %ld h  %ld m %ld s)\n\n", total / 3600000,
               (total % 3600000) / 60000, ((total % 3600000) % 60000) / 1000);
}
