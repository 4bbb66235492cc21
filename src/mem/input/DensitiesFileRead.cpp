// Reading densities files back: the start densities of a restart (the
// run's own ".pgrid") and the prior densities ("_prior.pgrid"). The whole
// file is read and checked before any slice is touched, so a file that is
// refused leaves the flat densities and priors in place and the run goes on.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/IO.h"
#include "base/ReadLE.h"
#include "mem/MEMData3D.h"
#include "mem/MEMParam.h"
#include "mem/input/ConditionsText.h"
#include "mem/engine/ThreadData.h"
#include "mem/input/DensitiesFileRead.h"

namespace {

using densities_file::Contents;
using densities_file::RunShape;
using densities_file::Verdict;
using DensitiesFile = Contents;

class FileCloser {
 public:
  explicit FileCloser(FILE* f) : f_(f) {}
  ~FileCloser() { std::fclose(f_); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  FILE* f_;
};

bool ReadInts(FILE* f, std::int32_t* v, std::size_t n) { return fread_LE(v, 4, n, f) == n; }

// Skips n bytes; false when n is negative or the file ends before. Seeking
// past the end would succeed, so the skip reads: a broken count then stops
// at the end of the file instead of far beyond it.
bool SkipBytes(FILE* f, long long n) {
  if (n < 0) return false;
  unsigned char scratch[4096];
  while (n > 0) {
    const std::size_t chunk = static_cast<std::size_t>(n < 4096 ? n : 4096);
    if (std::fread(scratch, 1, chunk, f) != chunk) return false;
    n -= static_cast<long long>(chunk);
  }
  return true;
}

// The file's cell must be the data set's: the writer stores the cell as the
// run held it, so a file of another cell (or of no cell at all, NaN) belongs
// to another data set, and its densities per cubic angstrom would be scaled
// by the wrong voxel volume.
bool SameCell(const float* file, const float* run) {
  for (int i = 0; i < 6; ++i) {
    if (!std::isfinite(file[i])) return false;
    const double a = file[i], b = run[i];
    if (std::fabs(a - b) > 1e-5 * std::fabs(b)) return false;
  }
  return true;
}

}  // namespace

namespace densities_file {

Verdict Read(FILE* f, const RunShape& run, Contents& out) {
  std::int32_t version[4];
  if (!ReadInts(f, version, 4)) return Verdict::kTruncated;
  // The format's number comes first: any other file (another format, or
  // bytes that only happen to match the grid) is not read as densities.
  if (version[0] != 3) return Verdict::kBroken;
  // The fourth version word counts bytes of further header before the title.
  if (version[3] < 0) return Verdict::kBroken;
  if (!SkipBytes(f, version[3])) return Verdict::kTruncated;
  char title[80];
  if (std::fread(title, 1, sizeof title, f) != sizeof title) return Verdict::kTruncated;
  std::int32_t head[8];  // first set count, flag, sets, dimension, Nx, Ny, Nz, NASYM
  if (!ReadInts(f, head, 8)) return Verdict::kTruncated;
  const int flag = head[1];
  out.sets = head[2];
  for (int i = 0; i < 3; ++i) out.grid[i] = head[4 + i];
  out.nasym = head[7];
  for (int i = 0; i < 3; ++i)
    if (out.grid[i] != run.grid[i]) return Verdict::kGrid;
  if (out.nasym != run.nasym) return Verdict::kGrid;
  if (out.sets != run.sets) return Verdict::kSets;
  if (flag != 0 && flag != 1) return Verdict::kBroken;
  if (fread_LE(out.cell, 4, 6, f) != 6) return Verdict::kTruncated;
  if (run.cell != nullptr && !SameCell(out.cell, run.cell)) return Verdict::kCell;
  if (flag == 1) {
    std::int32_t counts[3];  // nsym, reserved, centring blocks
    if (!ReadInts(f, counts, 3)) return Verdict::kTruncated;
    if (counts[0] < 0 || counts[2] < 0) return Verdict::kBroken;
    if (!SkipBytes(f, 4 * (12LL * counts[0] + 3LL * counts[2]))) return Verdict::kTruncated;
  }

  // The voxel records: an index when the flag is 1, then one value per set.
  const std::size_t record = static_cast<std::size_t>(flag + run.per_voxel);
  out.values.resize(static_cast<std::size_t>(run.nasym) * static_cast<std::size_t>(run.per_voxel));
  std::vector<std::uint32_t> words(record * 4096);
  std::size_t done = 0;
  while (done < static_cast<std::size_t>(run.nasym)) {
    const std::size_t n = std::min<std::size_t>(4096, static_cast<std::size_t>(run.nasym) - done);
    if (fread_LE(words.data(), 4, n * record, f) != n * record) return Verdict::kTruncated;
    for (std::size_t k = 0; k < n; ++k) {
      if (flag == 1 && run.indices != nullptr) {
        const std::int32_t index = static_cast<std::int32_t>(words[k * record]);
        if (index != run.indices[done + k]) {
          out.bad_voxel = static_cast<long long>(done + k);
          out.bad_index = index;
          return Verdict::kIndices;
        }
      }
      for (int c = 0; c < run.per_voxel; ++c) {
        float v;
        std::memcpy(&v, &words[k * record + flag + c], sizeof v);
        if (!std::isfinite(v)) return Verdict::kNotNumbers;
        out.values[(done + k) * run.per_voxel + c] = v;
      }
    }
    done += n;
  }
  return Verdict::kRead;
}

}  // namespace densities_file

namespace {

// The refusal's messages, before the fallback lines of the caller.
void ReportRefusal(Verdict v, const DensitiesFile& file, const RunShape& run, const MEMParam& param,
                   const std::string& path) {
  switch (v) {
    case Verdict::kGrid:
      IO::PrintError("Error! Number of voxels are inconsistent.\n");
      IO::PrintError("MEM input file: %d x %d x %d, (NASYM=%d): (%s)\n", run.grid[0], run.grid[1], run.grid[2],
                     run.nasym, param.data_path_.c_str());
      IO::PrintError("Voxel data file: %d x %d x %d, (NASYM=%d): (%s)\n", file.grid[0], file.grid[1], file.grid[2],
                     file.nasym, path.c_str());
      break;
    case Verdict::kSets:
      IO::PrintError("Error! Number of density sets are inconsistent.\n");
      IO::PrintError("MEM input file: %d density set(s): (%s)\n", run.sets, param.data_path_.c_str());
      IO::PrintError("Voxel data file: %d density set(s): (%s)\n", file.sets, path.c_str());
      break;
    case Verdict::kTruncated:
      IO::PrintError("Error! The voxel data file ends before its last voxel: (%s)\n", path.c_str());
      break;
    case Verdict::kBroken:
      IO::PrintError("Error! The voxel data file has a broken header: (%s)\n", path.c_str());
      break;
    case Verdict::kNotNumbers:
      IO::PrintError("Error! The voxel data file holds densities that are not numbers: (%s)\n", path.c_str());
      break;
    case Verdict::kCell:
      IO::PrintError("Error! The cell of the voxel data file is not the cell of the MEM data set.\n");
      IO::PrintError("MEM input file: %g %g %g %g %g %g: (%s)\n", run.cell[0], run.cell[1], run.cell[2], run.cell[3],
                     run.cell[4], run.cell[5], param.data_path_.c_str());
      IO::PrintError("Voxel data file: %g %g %g %g %g %g: (%s)\n", file.cell[0], file.cell[1], file.cell[2],
                     file.cell[3], file.cell[4], file.cell[5], path.c_str());
      break;
    case Verdict::kIndices:
      IO::PrintError("Error! The voxels of the voxel data file are not those of this run (another origin or "
                     "asymmetric unit): voxel %lld has the index %d, this run expects %d: (%s)\n",
                     file.bad_voxel + 1, static_cast<int>(file.bad_index),
                     static_cast<int>(run.indices[file.bad_voxel]), path.c_str());
      break;
    case Verdict::kRead:
      break;
  }
}

// The index the writer gives each voxel, in file order.
std::vector<std::int32_t> VoxelIndices(const MEMData3D& d) {
  std::vector<std::int32_t> out;
  out.reserve(static_cast<std::size_t>(d.nasym_ > 0 ? d.nasym_ : 0));
  const long long nx1 = d.grid_[0] + 1, ny1 = d.grid_[1] + 1;
  for (std::size_t t = 0; t < d.threads_.size(); ++t) {
    const ThreadData& s = *d.threads_[t];
    for (int i = 0; i < s.slice_count_; ++i) {
      int xyz[3];
      s.Coordinates(i, xyz);
      out.push_back(static_cast<std::int32_t>(nx1 * (ny1 * xyz[2] + xyz[1]) + xyz[0]));
    }
  }
  return out;
}

RunShape ShapeOf(const MEMData3D& d, const std::vector<std::int32_t>& indices) {
  const bool pos = d.f000_pos_ != 0.0;
  const bool neg = d.f000_neg_ != 0.0;
  const bool complete = indices.size() == static_cast<std::size_t>(d.nasym_);
  return RunShape{d.grid_, d.nasym_, pos && neg ? 2 : 1, (pos ? 1 : 0) + (neg ? 1 : 0), d.cell_.latticeParam_,
                  complete ? indices.data() : nullptr};
}

// The first value (per cubic angstrom) whose density per voxel, the value
// times the voxel volume, leaves the single-precision range in which the
// densities are kept: it would enter the sums of the run as an infinity.
// Returns false when every value fits.
bool ValueBeyondRange(const DensitiesFile& file, double volume, float& bad) {
  for (const float v : file.values) {
    if (!std::isfinite(static_cast<float>(static_cast<double>(v) * volume))) {
      bad = v;
      return true;
    }
  }
  return false;
}

// Opens and reads path; on a refusal prints the messages and the fallback
// lines and returns false.
bool LoadOrRefuse(const MEMData3D& d, const std::string& path, const char* open_failed, const char* fallback,
                  DensitiesFile& file) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    IO::PrintError(open_failed, path.c_str());
    IO::PrintError("%s", fallback);
    return false;
  }
  const std::vector<std::int32_t> indices = VoxelIndices(d);
  const RunShape run = ShapeOf(d, indices);
  Verdict v;
  {
    FileCloser closer(f);
    v = densities_file::Read(f, run, file);
  }
  float bad = 0.0f;
  if (v == Verdict::kRead && ValueBeyondRange(file, d.voxel_volume_, bad)) {
    IO::PrintError("The densities file %s holds the density %g per cubic angstrom, which per voxel (%g cubic "
                   "angstrom) is beyond the range of the densities.\n",
                   path.c_str(), static_cast<double>(bad), d.voxel_volume_);
    IO::PrintError("%s", fallback);
    return false;
  }
  if (v == Verdict::kRead) return true;
  ReportRefusal(v, file, run, d.param_, path);
  IO::PrintError("%s", fallback);
  return false;
}

// Per cubic angstrom in the file, per voxel in the run; the product is kept
// in single precision, as the file holds it.
double PerVoxel(float v, double volume) { return static_cast<float>(static_cast<double>(v) * volume); }

// A density of 0 (a value below the single-precision range when it was
// written) or of the wrong sign would reach a logarithm: such values become
// the smallest normal single-precision density, with the channel's sign.
class Floor {
 public:
  explicit Floor(double volume) : tiny_(std::numeric_limits<float>::min() * volume) {}
  double Positive(double v) {
    if (v > 0.0) return v;
    ++count_;
    return tiny_;
  }
  double Negative(double v) {
    if (v < 0.0) return v;
    ++count_;
    return -tiny_;
  }
  void Report(const std::string& path) const {
    if (count_ == 0) return;
    IO::PrintError("Warning! %ld densities of %s are 0 or of the wrong sign; they are set to %g per cubic angstrom.\n",
                   count_, path.c_str(), static_cast<double>(std::numeric_limits<float>::min()));
  }

 private:
  double tiny_;
  long count_ = 0;
};

// Hands every voxel's densities, per cubic angstrom and raised to the floor,
// to put(slice, i, positive, negative), slices in file order; a channel the
// run does not have comes as nullptr. Reports the densities it had to raise.
// The file's cell is not taken over: the run (its voxel volume, its
// orthogonalisation, the volume in the report) is that of the data set, so
// the report names the data set's cell too.
template <class Put>
void SpreadDensities(MEMData3D& d, const DensitiesFile& file, const std::string& path, Put put) {
  const bool pos = d.f000_pos_ != 0.0;
  const bool neg = d.f000_neg_ != 0.0;
  const int per = (pos ? 1 : 0) + (neg ? 1 : 0);
  Floor floor(d.voxel_volume_);
  std::size_t k = 0;
  for (std::size_t t = 0; t < d.threads_.size(); ++t) {
    ThreadData& s = *d.threads_[t];
    for (int i = 0; i < s.slice_count_; ++i, ++k) {
      const float* v = file.values.data() + k * per;
      double p = 0.0, n = 0.0;
      if (pos) p = floor.Positive(PerVoxel(v[0], d.voxel_volume_));
      if (neg) n = floor.Negative(PerVoxel(v[per - 1], d.voxel_volume_));
      put(s, i, pos ? &p : nullptr, neg ? &n : nullptr);
    }
  }
  floor.Report(path);
}

}  // namespace

int MEMData3D::ReadRho2() {
  const std::string& path = param_.pgrid_path_;
  DensitiesFile file;
  if (!LoadOrRefuse(*this, path, "Failed to read density data of previous run: %s\n",
                    "The calculation will be started from flat densities.\n", file)) {
    pgrid_refused_ = IO::FileExists(path.c_str());
    return 1;
  }
  SpreadDensities(*this, file, path, [](ThreadData& s, int i, const double* pos, const double* neg) {
    if (pos) s.rho_pos_[i] = s.rho_pos_new_[i] = *pos;
    if (neg) s.rho_neg_[i] = s.rho_neg_new_[i] = *neg;
    s.rho_total_[i] = s.rho_pos_new_[i] + (neg ? s.rho_neg_new_[i] : 0.0);
  });
  // The file is overwritten by this run's results: say what it started from.
  IO::Printf("The run starts from the densities of %s\n", path.c_str());
  return 0;
}

int MEMData3D::ReadPrior2() {
  const std::string path = StripExtension(param_.pgrid_path_) + "_prior.pgrid";
  DensitiesFile file;
  if (!LoadOrRefuse(*this, path, "Failed to read prior data %s\n", "Flat prior will be used.\n", file)) {
    return 1;
  }
  SpreadDensities(*this, file, path, [](ThreadData& s, int i, const double* pos, const double* neg) {
    if (pos) s.prior_pos_[i] = *pos;
    if (neg) s.prior_neg_[i] = *neg;
  });
  if (!run_.restarted) {
    // Without a restart the run starts from the prior. The structure
    // factors of cycle 0 are computed from the total density, so it is
    // rebuilt too: the FFT way gathers it, and it must not keep the flat
    // values while the densities are the prior's.
    for (std::size_t t = 0; t < threads_.size(); ++t) {
      ThreadData& s = *threads_[t];
      for (int i = 0; i < s.slice_count_; ++i) {
        const bool neg = s.HasNegative();
        s.rho_pos_[i] = s.rho_pos_new_[i] = s.prior_pos_[i];
        if (neg) s.rho_neg_[i] = s.rho_neg_new_[i] = s.prior_neg_[i];
        s.rho_total_[i] = s.rho_pos_new_[i] + (neg ? s.rho_neg_new_[i] : 0.0);
      }
    }
  }
  return 0;
}
