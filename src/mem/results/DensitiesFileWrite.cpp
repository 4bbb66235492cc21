// The densities file (".pgrid"): the densities of the asymmetric-unit voxels
// per cubic angstrom, little-endian binary. Layout: four version words
// (3, 0, 0, 0), the 80-byte title, the set count 1, the symmetry flag, the
// number of density sets, the dimension 3, the grid, NASYM and the six cell
// parameters (152 bytes in all); when the flag is 1 a symmetry block and a
// grid index before each voxel's values.

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/IO.h"
#include "base/MatrixD.h"
#include "base/ReplacingFile.h"
#include "mem/results/LittleEndianWriter.h"
#include "mem/MEMData3D.h"
#include "mem/engine/GridOrbitCount.h"
#include "mem/engine/ThreadData.h"
#include "mem/engine/VoxelGrid.h"
#include "mem/results/ResultWriters.h"

namespace {

std::int32_t RoundToInt(double v) { return static_cast<std::int32_t>(std::floor(v + 0.5)); }

// nsym, a reserved 0, one centring block; per operator the rotation column by
// column and the translation in grid steps; then the centring translation
// 0, 0, 0 (the operator list holds the centred copies already).
void WriteSymmetryBlock(LittleEndianWriter& out, const ObjVector<MatrixD>& ops, const int* grid) {
  out.Int32(static_cast<std::int32_t>(ops.size()));
  out.Int32(0);
  out.Int32(1);
  for (std::size_t s = 0; s < ops.size(); ++s) {
    const MatrixD& op = *ops[s];
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r) out.Int32(RoundToInt(op(r, c)));
    for (int r = 0; r < 3; ++r) out.Int32(RoundToInt(op(r, 3) * grid[r]));
  }
  for (int i = 0; i < 3; ++i) out.Int32(0);
}

// Keeps a densities file that was refused as the start densities under
// "<name>.refused" (or ".refused.1", ... when that exists), never replacing a
// file; false (after the message) when it cannot be kept. Through a link it
// is the file at the end of its links that is kept, beside itself: the link
// stays, and the new densities are written through it as through any
// result link.
bool KeepRefusedFile(const std::string& path) {
  const ReplacingFile::Destination where = ReplacingFile::DestinationOf(path);
  // A device or a pipe holds nothing to keep; a name that cannot be
  // written is not written over either, and its write says why.
  if (where.direct || !where.problem.empty()) return true;
  const std::string& file = where.target;
  std::string kept = file + ".refused";
  for (int n = 1; n <= 100; ++n) {
    if (link(file.c_str(), kept.c_str()) == 0) {
      if (unlink(file.c_str()) != 0) break;
      IO::PrintError("The densities file %s was refused as the start densities; it is kept as %s.\n", path.c_str(),
                     kept.c_str());
      return true;
    }
    if (errno != EEXIST) break;
    kept = file + ".refused." + std::to_string(n);
  }
  IO::PrintError("The densities file %s was refused as the start densities and cannot be kept;\n"
                 "the densities of this run are not written over it.\n",
                 path.c_str());
  return false;
}

// The densities file at path: "" when written; otherwise, after "Failed to
// write", why not.
std::string WriteDensities(const MEMData3D& d, const std::string& path) {
  ReplacingFile file(path);
  FILE* f = OpenResultFile(file, path);
  if (f == nullptr) return file.Failure();
  const bool pos = d.f000_pos_ != 0.0;
  const bool neg = d.f000_neg_ != 0.0;
  const bool indexed = d.cell_.symOp_.size() > 1;
  {
    LittleEndianWriter out(f);
    for (std::int32_t v : {3, 0, 0, 0}) out.Int32(v);
    // Only the title's text goes into the file; the rest of the 80 bytes is
    // zero, so no stale bytes of an earlier, longer title are carried along.
    char title[sizeof d.title_] = {};
    std::memcpy(title, d.title_, strnlen(d.title_, sizeof d.title_ - 1));
    out.Bytes(title, sizeof title);
    out.Int32(1);
    out.Int32(indexed ? 1 : 0);
    out.Int32(pos && neg ? 2 : 1);
    out.Int32(3);
    for (int i = 0; i < 3; ++i) out.Int32(d.grid_[i]);
    out.Int32(d.nasym_);
    for (int i = 0; i < 6; ++i) out.Float32(d.cell_.latticeParam_[i]);
    if (indexed) WriteSymmetryBlock(out, d.cell_.symOp_, d.grid_);

    const long long nx1 = d.grid_[0] + 1, ny1 = d.grid_[1] + 1;
    for (std::size_t t = 0; t < d.threads_.size(); ++t) {
      const ThreadData& slice = *d.threads_[t];
      for (int i = 0; i < slice.slice_count_; ++i) {
        if (indexed) {
          int xyz[3];
          slice.Coordinates(i, xyz);
          out.Int32(static_cast<std::int32_t>(nx1 * (ny1 * xyz[2] + xyz[1]) + xyz[0]));
        }
        if (pos) out.Float32(static_cast<float>(slice.rho_pos_new_[i] / d.voxel_volume_));
        if (neg) out.Float32(static_cast<float>(slice.rho_neg_new_[i] / d.voxel_volume_));
      }
    }
    out.Flush();
  }
  return CommitResultFile(file, path);
}

}  // namespace

unsigned long long DensitiesFileBytes(const MEMData3D& d) {
  const bool indexed = d.cell_.symOp_.size() > 1;
  const unsigned long long nsym = d.cell_.symOp_.size();
  const unsigned long long channels = (d.f000_pos_ != 0.0 ? 1 : 0) + (d.f000_neg_ != 0.0 ? 1 : 0);
  // The voxels of the asymmetric unit, counted from the operators; where
  // they do not fit the grid the run is refused before anything is written,
  // and the header alone is counted.
  const long long orbits = GridPointCount(d.grid_) > 0 ? CountGridOrbits(d.cell_.symOp_, d.grid_) : -1;
  const unsigned long long nasym = orbits > 0 ? static_cast<unsigned long long>(orbits) : 0;
  const unsigned long long header = 152 + (indexed ? 12 + 48 * nsym + 12 : 0);
  return header + nasym * ((indexed ? 4 : 0) + 4 * channels);
}

int MEMData3D::WritePgrid() {
  const std::string& path = param_.pgrid_path_;
  // A densities file refused as the start densities is kept aside first,
  // never written over.
  auto write = [&]() -> std::string {
    if (pgrid_refused_ && !KeepRefusedFile(path)) {
      IO::PrintError("Failed to write %s\n", path.c_str());
      return "the file there, refused as the start densities, could not be kept";
    }
    pgrid_refused_ = false;
    return WriteDensities(*this, path);
  };
  return NoteResult(path, WriteWithinMemory(path, write));
}
