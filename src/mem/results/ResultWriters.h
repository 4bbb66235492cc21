#pragma once
// The pieces of the text result files, shared by the writers of the MEM data
// object: each section of the report, the feedback file and the residual
// histogram. The sections only format; opening, closing and the failure
// messages belong to the writers.

#include <cstdio>
#include <new>
#include <string>

#include "base/ReplacingFile.h"

class MEMData;
class MEMData3D;

// Report sections, in the order of the report.
// Program, files, title, cell, space group, counts, grid (with its test
// against the symmetry) and F000.
void WriteReportData(FILE* f, const MEMData3D& d);
// Algorithm, start, prior, the run's coefficients and the values before the
// analysis.
void WriteReportSettings(FILE* f, const MEMData3D& d);
// The final values, the C_n, the entropy, the convergence verdict and the
// elapsed times.
void WriteReportResults(FILE* f, const MEMData3D& d);
// The tables of single, grouped and unobserved reflections.
void WriteReportTables(FILE* f, const MEMData3D& d);

// The report's verdict: CONSTR - 1 below the tolerance (a CONSTR below 1
// always counts as satisfied).
bool ConstraintsSatisfied(const MEMData& d);

// The feedback file at path: the single reflections, and with all the group
// members and unobserved reflections too. "" when written; otherwise, after
// "Failed to write", why not (memory that ran out included).
std::string WriteFeedbackFile(const MEMData3D& d, const std::string& path, bool all);

// The residual histogram at path, "bin, count" per line. "" or why not, as
// above.
std::string WriteResidualHistogram(const MEMData3D& d, const std::string& path);

// The sizes in bytes of the result files, known before the analysis (the
// grid need not be mapped yet): the densities file and the feedback file
// exactly, as they follow from the data set and the conditions alone; the
// report and the histogram at the most they take for values of the usual
// range (every field of the report at most a place or two wider than its
// column, residuals within 100 standard deviations).
unsigned long long DensitiesFileBytes(const MEMData3D& d);
unsigned long long FeedbackFileBytes(const MEMData3D& d, bool all);
unsigned long long ReportMostBytes(const MEMData3D& d);
unsigned long long HistogramMostBytes(const MEMData3D& d);
// The report's tables of structure factors, counted as ReportMostBytes
// counts them.
unsigned long long ReportTablesMostBytes(const MEMData3D& d);

// Opens a result file under its temporary name, with a stream buffer that
// is not taken from the heap; null after "Failed to write" with path.
FILE* OpenResultFile(ReplacingFile& file, const std::string& path);
// Memory ran out while the result file at path was formed or written (its
// file is closed and removed by then): prints "Failed to write" with path,
// gives back the memory reserve, so that what became of the files can still
// be noted and said, and returns why the file is not written ("not enough
// memory", as for a stream that could not be made).
std::string ResultFileWithoutMemory(const std::string& path);
// Writes the result file at path with `write` ("" or why not) and says why
// it is not written where memory runs out in it: by then the writer's
// temporary file has been closed and removed.
template <class Write>
std::string WriteWithinMemory(const std::string& path, Write&& write) {
  try {
    return write();
  } catch (const std::bad_alloc&) {
    return ResultFileWithoutMemory(path);
  }
}
// Puts the written file in place of the old one; "" when everything
// reached the file. Otherwise prints "Failed to write" with path and returns
// why; the old file stays.
std::string CommitResultFile(ReplacingFile& file, const std::string& path);
