// The text report (".out") of a run and, whenever the report could be
// written, the residual histogram beside it.

#include <cstdio>

#include "base/IO.h"
#include "mem/MEMData3D.h"
#include "mem/results/ResultWriters.h"

int MEMData3D::WriteOut() {
  const std::string& path = param_.out_path_;
  ReplacingFile file(path);
  FILE* f = OpenResultFile(file, path);
  if (f == nullptr) return 1;
  WriteReportData(f, *this);
  WriteReportSettings(f, *this);
  WriteReportResults(f, *this);
  WriteReportTables(f, *this);
  std::fprintf(f, "\n");
  // A report that did not reach the disk counts as not written, and, as for
  // one that could not be created, no histogram is written beside it.
  if (!CommitResultFile(file, path)) return 1;
  files_written_.push_back(path);
  return NoteWritten(WriteResidualHistogram(*this, param_.eps_path_), param_.eps_path_);
}
