// The result files of a run, rewritten whole at the end and at every
// intermediate report: the report with its residual histogram, the
// densities file and the feedback file. A file that cannot be written is
// reported and counted; the run goes on. That includes a file that memory,
// run out, does not let the run form or write: the others are still
// written.

#include <algorithm>
#include <cstdio>

#include "base/AllocationFailure.h"
#include "base/IO.h"
#include "base/Paths.h"
#include "mem/MEMData3D.h"
#include "mem/results/ResultFilesCheck.h"
#include "mem/results/ResultWriters.h"

int MEMData3D::WriteOutputFiles() {
  // The report first, then the densities: two statements, since the operands
  // of a sum may be evaluated in either order, and the files and their
  // failure messages must come in this one.
  files_written_.clear();
  files_not_written_.clear();
  int failed = WriteOut();
  failed += WritePgrid();
  // Feedback 2 asks for no feedback file; 0 for the single reflections only,
  // any other value for every reflection.
  if (WritesFeedbackFile(param_)) failed += WriteFba();
  // A file that memory did not let the run write gave back the memory
  // reserve; it is taken again, where it can be, for a later failure.
  KeepMemoryReserve();
  return failed;
}

int MEMData3D::NoteResult(const std::string& path, const std::string& why) {
  if (why.empty()) {
    files_written_.push_back(path);
    if (std::find(written_by_run_.begin(), written_by_run_.end(), path) == written_by_run_.end())
      written_by_run_.push_back(path);
    return 0;
  }
  // The file of that name stays as it was: a later restart, or a reader of
  // the folder, would take it for this run's.
  UnwrittenFile::Left left = UnwrittenFile::Left::kNothing;
  if (std::find(written_by_run_.begin(), written_by_run_.end(), path) != written_by_run_.end())
    left = UnwrittenFile::Left::kEarlierReport;
  else if (IO::FileExists(path.c_str()))
    left = UnwrittenFile::Left::kEarlierRun;
  files_not_written_.push_back({path, why, left});
  return 1;
}

namespace {

// The buffer of the result file being written: the program's, not the
// heap's, so that saving takes no memory that may have run out. Results are
// written one file at a time, from one thread.
char g_stream_buffer[1 << 16];

}  // namespace

FILE* OpenResultFile(ReplacingFile& file, const std::string& path) {
  FILE* f = file.Open();
  if (f == nullptr) {
    IO::PrintError("Failed to write %s\n", path.c_str());
    return nullptr;
  }
  std::setvbuf(f, g_stream_buffer, _IOFBF, sizeof g_stream_buffer);
  return f;
}

std::string CommitResultFile(ReplacingFile& file, const std::string& path) {
  // A full disk or a lost device shows only when the buffers are handed
  // over, so the flush and the close count as part of the writing.
  if (file.Commit()) return "";
  IO::PrintError("Failed to write %s\n", path.c_str());
  return file.Failure();
}

std::string ResultFileWithoutMemory(const std::string& path) {
  // What is left of memory goes to the notes of the files and the last
  // lines, which say what was saved and what not.
  ReleaseMemoryReserve();
  IO::PrintError("Failed to write %s\n", path.c_str());
  return "not enough memory";
}
