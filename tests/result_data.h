#pragma once
// A MEM data object filled by hand, as the grid step and a finished run leave
// it, for the tests of the result files: cell and operators, thread slices
// with densities, a reflection list with calculated structure factors and
// the observation arrays. Also the capture of the output hooks, a scratch
// directory and file helpers.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/IO.h"
#include "base/StructureFactor.h"
#include "core/Matrix4D.h"
#include "core/UnitCell.h"
#include "mem/MEMData3D.h"
#include "mem/engine/ThreadData.h"
#include "print_capture.h"
#include "test_files.h"

namespace result_test {

using print_capture::Capture;
inline std::string& Printed() { return print_capture::Text(); }

// Messages are captured, and the key that a fallback waits for comes at once.
inline void CaptureOutput() {
  IO::Printf = Capture;
  IO::PrintError = Capture;
  Printed().clear();
  static bool closed = false;
  if (!closed) {
    ASSERT_NE(nullptr, std::freopen("/dev/null", "r", stdin));
    closed = true;
  }
}

using test_files::ReadFile;
using test_files::WriteFile;

inline bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

using test_files::Lines;

// A scratch directory removed at the end of the test.
class ScratchDir {
 public:
  ScratchDir() : dir_(test_files::MakeTempDir("korvane_results")) { EXPECT_FALSE(dir_.empty()); }
  ~ScratchDir() { test_files::RemoveDir(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// Operators in x,y,z notation into the cell.
inline void SetOperators(UnitCell& cell, const std::vector<std::string>& xyz) {
  cell.symOp_.clear();
  for (const std::string& s : xyz) {
    std::vector<char> text(s.begin(), s.end());
    text.push_back('\0');
    Matrix4D* m = new Matrix4D();
    EXPECT_TRUE(UnitCell::convertXYZ2Matrix_Q4(text.data(), *m)) << s;
    cell.symOp_.add(m);
  }
}

inline double* AlignedDoubles(int n) {
  void* p = nullptr;
  EXPECT_EQ(0, posix_memalign(&p, 16, sizeof(double) * static_cast<std::size_t>(n > 0 ? n : 1)));
  return static_cast<double*>(p);
}

// The voxels xyz (3 ints each) cut into nslices slices as the grid step cuts
// them, with flat densities and priors: each channel's F000 over N.
inline void MakeSlices(MEMData3D& d, const std::vector<int>& xyz, int nslices) {
  const int nasym = static_cast<int>(xyz.size() / 3);
  d.nasym_ = nasym;
  d.nvox_ = d.grid_[0] * d.grid_[1] * d.grid_[2];
  d.threads_.clear();
  const double p = d.f000_pos_ / d.nvox_, n = d.f000_neg_ / d.nvox_;
  for (int t = 0; t < nslices; ++t) {
    const int start = static_cast<int>(static_cast<long long>(t) * nasym / nslices);
    const int count = static_cast<int>(static_cast<long long>(t + 1) * nasym / nslices) - start;
    ThreadData* s = new ThreadData(0, count, start);
    void* q = nullptr;
    EXPECT_EQ(0, posix_memalign(&q, 16, sizeof(int) * static_cast<std::size_t>(count > 0 ? count : 1)));
    s->voxel_place_ = static_cast<int*>(q);
    for (int i = 0; i < 3; ++i) s->grid_[i] = d.grid_[i];
    for (int i = 0; i < count; ++i) {
      const int* x = xyz.data() + 3 * (start + i);
      s->voxel_place_[i] = x[0] + d.grid_[0] * (x[1] + d.grid_[1] * x[2]);
    }
    s->f000_pos_ = d.f000_pos_;
    s->f000_neg_ = d.f000_neg_;
    // As the grid step makes them: nothing for a negative channel the data
    // set does not have.
    const bool neg = s->HasNegative();
    s->prior_pos_ = AlignedDoubles(count);
    if (neg) s->prior_neg_ = AlignedDoubles(count);
    for (VectorXD* v : {&s->rho_pos_, &s->rho_pos_new_, &s->rho_total_}) v->Resize(count);
    if (neg)
      for (VectorXD* v : {&s->rho_neg_, &s->rho_neg_new_}) v->Resize(count);
    for (int i = 0; i < count; ++i) {
      s->rho_pos_[i] = s->rho_pos_new_[i] = s->prior_pos_[i] = p;
      if (neg) s->rho_neg_[i] = s->rho_neg_new_[i] = s->prior_neg_[i] = n;
      s->rho_total_[i] = p + n;
    }
    d.threads_.add(s);
  }
}

// Every grid point of the cell, x fastest.
inline std::vector<int> WholeGrid(const int* g) {
  std::vector<int> xyz;
  for (int z = 0; z < g[2]; ++z)
    for (int y = 0; y < g[1]; ++y)
      for (int x = 0; x < g[0]; ++x) xyz.insert(xyz.end(), {x, y, z});
  return xyz;
}

// Calls f(slice, i, k) for every voxel, k its asymmetric-unit index.
template <class F>
void ForEachVoxel(MEMData3D& d, F f) {
  int k = 0;
  for (std::size_t t = 0; t < d.threads_.size(); ++t)
    for (int i = 0; i < d.threads_[t]->slice_count_; ++i, ++k) f(*d.threads_[t], i, k);
}

inline void SetCell(MEMData3D& d, const float* p) {
  for (int i = 0; i < 6; ++i) d.cell_.latticeParam_[i] = p[i];
  d.cell_.ortho_.SetC2Ortho(d.cell_.latticeParam_);
  d.voxel_volume_ = d.cell_.ortho_.Determinant() / (static_cast<double>(d.grid_[0]) * d.grid_[1] * d.grid_[2]);
}

// Appends a list entry with its calculated structure factor.
inline void AddEntry(MEMData3D& d, int h, int k, int l, double a, double b, int stab = 1) {
  StructureFactor* sf = new StructureFactor();
  const int hkl[3] = {h, k, l};
  sf->hkl_.add(hkl);
  sf->fcalcA_ = a;
  sf->fcalcB_ = b;
  sf->stabOrder_ = stab;
  d.reflections_.add(sf);
}

// Little-endian fields at byte offsets, decoded by hand.
inline std::int32_t I32(const std::string& b, std::size_t off) {
  EXPECT_LE(off + 4, b.size());
  if (off + 4 > b.size()) return 0;
  const auto* u = reinterpret_cast<const unsigned char*>(b.data() + off);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(u[0]) | static_cast<std::uint32_t>(u[1]) << 8 |
                                   static_cast<std::uint32_t>(u[2]) << 16 | static_cast<std::uint32_t>(u[3]) << 24);
}
inline float F32(const std::string& b, std::size_t off) {
  const std::uint32_t w = static_cast<std::uint32_t>(I32(b, off));
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}
inline void PutI32(std::string& b, std::size_t off, std::int32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xff);
}
inline void PutF32(std::string& b, std::size_t off, float v) {
  std::int32_t w;
  std::memcpy(&w, &v, 4);
  PutI32(b, off, w);
}

}  // namespace result_test
