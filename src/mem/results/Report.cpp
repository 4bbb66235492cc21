// The text report (".out") of a run and, whenever the report could be
// written, the residual histogram beside it.

#include <cstdio>

#include "base/IO.h"
#include "mem/MEMData3D.h"
#include "mem/results/ResultWriters.h"

int MEMData3D::WriteOut() {
  const std::string& path = param_.out_path_;
  ReplacingFile file(path);
  std::string why;
  if (FILE* f = OpenResultFile(file, path)) {
    WriteReportData(f, *this);
    WriteReportSettings(f, *this);
    WriteReportResults(f, *this);
    WriteReportTables(f, *this);
    std::fprintf(f, "\n");
    why = CommitResultFile(file, path);
  } else {
    why = file.Failure();
  }
  // A report that did not reach the disk counts as not written, and, as for
  // one that could not be created, no histogram is written beside it: the
  // one failure is the report's.
  if (NoteResult(path, why) != 0) {
    NoteResult(param_.eps_path_, "the report was not written");
    return 1;
  }
  return NoteResult(param_.eps_path_, WriteResidualHistogram(*this, param_.eps_path_));
}
