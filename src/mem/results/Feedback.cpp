// The feedback file (".fba"): the calculated structure factors of the
// observed reflections, and optionally of the group members and the
// unobserved ones, for programs that take MEM structure factors back.

#include <cstdio>
#include <new>

#include "base/IO.h"
#include "base/StructureFactor.h"
#include "mem/MEMData3D.h"
#include "mem/results/ResultWriters.h"

std::string WriteFeedbackFile(const MEMData3D& d, const std::string& path, bool all) {
  try {
    ReplacingFile file(path);
    FILE* f = OpenResultFile(file, path);
    if (f == nullptr) return file.Failure();
    const int first = d.nlead_;
    const int end = d.nlead_ + d.nref1_ + (all ? d.nref2_ + d.nref3_ : 0);
    std::fprintf(f, "$FB-MEM-DATA\n");
    std::fprintf(f, "%d\n", end - first);
    for (int p = first; p < end; ++p) {
      const StructureFactor& sf = *d.reflections_[p];
      const int* hkl = sf.hkl_[0];
      std::fprintf(f, " %4d %4d %4d %17.7E %17.7E\n", hkl[0], hkl[1], hkl[2], sf.fcalcA_, sf.fcalcB_);
    }
    std::fprintf(f, "\n");
    return CommitResultFile(file, path);
  } catch (const std::bad_alloc&) {
    return ResultFileWithoutMemory(path);
  }
}

unsigned long long FeedbackFileBytes(const MEMData3D& d, bool all) {
  const int first = d.nlead_;
  const int end = d.nlead_ + d.nref1_ + (all ? d.nref2_ + d.nref3_ : 0);
  // The values print at their width of 17 whatever they are; only an index
  // beyond four places widens a line.
  unsigned long long bytes = std::snprintf(nullptr, 0, "$FB-MEM-DATA\n%d\n", end - first) + 1;
  for (int p = first; p < end; ++p) {
    const int* hkl = d.reflections_[p]->hkl_[0];
    bytes += std::snprintf(nullptr, 0, " %4d %4d %4d %17.7E %17.7E\n", hkl[0], hkl[1], hkl[2], 0.0, 0.0);
  }
  return bytes;
}

int MEMData3D::WriteFba() {
  return NoteResult(param_.fba_path_, WriteFeedbackFile(*this, param_.fba_path_, param_.feedback_ != 0));
}
