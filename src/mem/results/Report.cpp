// The text report (".out") of a run and, whenever the report could be
// written, the residual histogram beside it.

#include <cstdio>

#include "base/IO.h"
#include "mem/MEMData3D.h"
#include "mem/results/ResultWriters.h"

namespace {

// The report at path: "" when written; otherwise, after "Failed to write",
// why not.
std::string WriteReport(const MEMData3D& d, const std::string& path) {
  ReplacingFile file(path);
  FILE* f = OpenResultFile(file, path);
  if (f == nullptr) return file.Failure();
  WriteReportData(f, d);
  WriteReportSettings(f, d);
  WriteReportResults(f, d);
  WriteReportTables(f, d);
  std::fprintf(f, "\n");
  return CommitResultFile(file, path);
}

}  // namespace

int MEMData3D::WriteOut() {
  const std::string& path = param_.out_path_;
  // Values that the completion step could not form leave the report
  // unwritten, not one with the values of an earlier report.
  const std::string why = report_unformed_ ? ResultFileWithoutMemory(path)
                                           : WriteWithinMemory(path, [&] { return WriteReport(*this, path); });
  // A report that did not reach the disk counts as not written, and, as for
  // one that could not be created, no histogram is written beside it: the
  // one failure is the report's.
  if (NoteResult(path, why) != 0) {
    NoteResult(param_.eps_path_, "the report was not written");
    return 1;
  }
  const std::string& eps = param_.eps_path_;
  return NoteResult(eps, histogram_unformed_
                             ? ResultFileWithoutMemory(eps)
                             : WriteWithinMemory(eps, [&] { return WriteResidualHistogram(*this, eps); }));
}
