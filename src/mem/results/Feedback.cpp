// The feedback file (".fba"): the calculated structure factors of the
// observed reflections, and optionally of the group members and the
// unobserved ones, for programs that take MEM structure factors back.

#include <cstdio>

#include "base/IO.h"
#include "base/StructureFactor.h"
#include "mem/MEMData3D.h"
#include "mem/results/ResultWriters.h"

namespace {

// The file's head (the number of reflections follows it) and its line per
// reflection: h, k, l, FMEM(R), FMEM(I). The size counted before the run
// prints the same lines.
constexpr char kHead[] = "$FB-MEM-DATA\n%d\n";
constexpr char kLine[] = " %4d %4d %4d %17.7E %17.7E\n";

// One past the last list position the file holds: the single reflections
// from NLEAD on, and with `all` the group members and the unobserved ones.
int FeedbackEnd(const MEMData3D& d, bool all) { return d.nlead_ + d.nref1_ + (all ? d.nref2_ + d.nref3_ : 0); }

}  // namespace

std::string WriteFeedbackFile(const MEMData3D& d, const std::string& path, bool all) {
  ReplacingFile file(path);
  FILE* f = OpenResultFile(file, path);
  if (f == nullptr) return file.Failure();
  const int first = d.nlead_;
  const int end = FeedbackEnd(d, all);
  std::fprintf(f, kHead, end - first);
  for (int p = first; p < end; ++p) {
    const StructureFactor& sf = *d.reflections_[p];
    const int* hkl = sf.hkl_[0];
    std::fprintf(f, kLine, hkl[0], hkl[1], hkl[2], sf.fcalcA_, sf.fcalcB_);
  }
  std::fprintf(f, "\n");
  return CommitResultFile(file, path);
}

unsigned long long FeedbackFileBytes(const MEMData3D& d, bool all) {
  const int first = d.nlead_;
  const int end = FeedbackEnd(d, all);
  // The values print at their width of 17 whatever they are; only an index
  // beyond four places widens a line.
  unsigned long long bytes = std::snprintf(nullptr, 0, kHead, end - first) + 1;
  for (int p = first; p < end; ++p) {
    const int* hkl = d.reflections_[p]->hkl_[0];
    bytes += std::snprintf(nullptr, 0, kLine, hkl[0], hkl[1], hkl[2], 0.0, 0.0);
  }
  return bytes;
}

int MEMData3D::WriteFba() {
  const std::string& path = param_.fba_path_;
  return NoteResult(path, WriteWithinMemory(path, [&] { return WriteFeedbackFile(*this, path, param_.feedback_ != 0); }));
}
