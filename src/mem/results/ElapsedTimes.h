#pragma once
// The elapsed-time report that ends a completed run, printed directly to
// standard output, and the same lines in the text report.

#include <cstdio>

// prep_ms and mem_ms: milliseconds of the preparation and of the analysis.
void PrintElapsedTimes(long prep_ms, long mem_ms);
// The same lines into f.
void WriteElapsedTimes(FILE* f, long prep_ms, long mem_ms);
