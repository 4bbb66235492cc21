// The result files of a run, rewritten whole at the end and at every
// intermediate report: the report with its residual histogram, the
// densities file and the feedback file. A file that cannot be written is
// reported and counted; the run goes on.

#include "base/IO.h"
#include "mem/MEMData3D.h"
#include "mem/results/ResultWriters.h"

int MEMData3D::WriteOutputFiles() {
  // The report first, then the densities: two statements, since the operands
  // of a sum may be evaluated in either order, and the files and their
  // failure messages must come in this one.
  files_written_.clear();
  int failed = WriteOut();
  failed += NoteWritten(WritePgrid(), param_.pgrid_path_);
  // Feedback 2 asks for no feedback file; 0 for the single reflections only,
  // any other value for every reflection.
  if (param_.feedback_ == 2) return failed;
  return failed + NoteWritten(WriteFeedbackFile(*this, param_.fba_path_, param_.feedback_ != 0), param_.fba_path_);
}

int MEMData3D::NoteWritten(int failed, const std::string& path) {
  if (failed == 0) files_written_.push_back(path);
  return failed;
}

FILE* OpenResultFile(ReplacingFile& file, const std::string& path) {
  FILE* f = file.Open();
  if (f == nullptr) IO::PrintError("Failed to write %s\n", path.c_str());
  return f;
}

bool CommitResultFile(ReplacingFile& file, const std::string& path) {
  // A full disk or a lost device shows only when the buffers are handed
  // over, so the flush and the close count as part of the writing.
  if (!file.Commit()) {
    IO::PrintError("Failed to write %s\n", path.c_str());
    return false;
  }
  return true;
}
