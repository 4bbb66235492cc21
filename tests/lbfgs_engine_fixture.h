#pragma once
// A prepared MEM data object for the tests of the L-BFGS objective and run:
// a data set read from a "mem" file, optionally split into two density
// channels, with the slices, constraints and cycle-0 state of a real run.

#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/IO.h"
#include "core/SpaceGroup.h"
#include "mem/MEMData3D.h"
#include "mem/engine/ThreadData.h"
#include "negative_channel.h"

namespace lbfgs_test {

inline std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/korvane_lbfgs_" + std::to_string(::getpid()) + "_" + name;
}

// One reflection line of a "mem" file.
struct Refl {
  int h, k, l;
  double fr, fi, sigma;
};

// Writes a one-channel "mem" data set.
inline void WriteMem(const std::string& path, const char* cell, const char* symbol, int number, int setting,
                     const int* grid, double f000, const std::vector<Refl>& refl) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << path;
  std::fprintf(f, "test data set\n%s\n%s\n%d %d %d %d %d\n%.6f 0\n%zu\n", cell, symbol, number, setting, grid[0],
               grid[1], grid[2], f000, refl.size());
  for (const Refl& r : refl) std::fprintf(f, "%d %d %d %.6f %.6f %.6f\n", r.h, r.k, r.l, r.fr, r.fi, r.sigma);
  std::fprintf(f, "0\n0\n");
  std::fclose(f);
}

// A small I-centred, centrosymmetric cell (Immm, 8 x 8 x 8) with made-up
// amplitudes, written to the temporary file `name`; the structure factors need
// not come from a density for a gradient check, only be allowed by the space
// group (h + k + l even).
inline std::string CentredDataSet(const std::string& name) {
  const std::string path = TempPath(name);
  std::vector<Refl> refl;
  for (int h = 0; h <= 2; ++h)
    for (int k = 0; k <= 2; ++k)
      for (int l = 0; l <= 2; ++l) {
        if ((h + k + l) % 2 != 0 || h + k + l == 0) continue;
        const double f = 9.0 * std::exp(-0.15 * (h * h + k * k + l * l)) * (h % 2 == 0 ? 1.0 : -0.7);
        refl.push_back({h, k, l, f, 0.0, 0.03 * std::fabs(f) + 0.05});
      }
  const int grid[3] = {8, 8, 8};
  WriteMem(path, "4.0 5.0 6.0 90 90 90", "I m m m", 71, 1, grid, 20.0, refl);
  return path;
}

inline void CheckTimer(void* data, long& ms) { timer_function::check_timer(data, ms); }

// The data object of one test, prepared as the entry function prepares a run.
class Engine {
 public:
  // qneg < 0 moves that much of F000 into a negative channel (q+ grows by
  // |qneg|, so the total q+ + q- stays F000).
  // obj, when given, is the data object to prepare (a subclass).
  explicit Engine(const std::string& path, int algorithm, double qneg = 0.0,
                  std::unique_ptr<MEMData3D> obj = nullptr) {
    IO::Init(KORVANE_EXE);
    // Two slices are enough to cover the blocks of several threads, and the
    // tests stay fast on a busy machine.
    omp_set_num_threads(2);
    static const bool tables = _SpaceGroup::LoadSpaceGroupStd();
    if (!tables) ADD_FAILURE() << "space-group tables not loaded";
    d_ = obj ? std::move(obj) : std::make_unique<MEMData3D>();
    d_->param_.algorithm_ = algorithm;
    ok_ = d_->ReadMEM(path);
    if (!ok_) return;
    if (qneg != 0.0) {
      d_->f000_pos_ -= qneg;
      d_->f000_neg_ = qneg;
    }
    start_ = omp_get_wtime();
    d_->PrepareCalculation(CheckTimer, &start_);
  }

  bool ok() const { return ok_; }
  MEMData3D& d() { return *d_; }

  // The new density of asymmetric-unit voxel v of one channel, and its
  // multiplicity.
  double Density(int v, bool positive) const {
    for (int t = 0; t < static_cast<int>(d_->threads_.size()); ++t) {
      ThreadData* th = d_->threads_[t];
      if (v >= th->slice_start_ && v < th->slice_start_ + th->slice_count_) {
        const int i = v - th->slice_start_;
        return positive ? th->rho_pos_new_[i] : NegativeTrial(*th, i);
      }
    }
    ADD_FAILURE() << "voxel " << v << " in no slice";
    return NAN;
  }

  // Multiplicity-weighted sum of one channel's new densities.
  double WeightedSum(bool positive) const {
    double s = 0.0;
    for (int t = 0; t < static_cast<int>(d_->threads_.size()); ++t) {
      ThreadData* th = d_->threads_[t];
      for (int i = 0; i < th->slice_count_; ++i)
        s += th->mult_[i] * (positive ? th->rho_pos_new_[i] : NegativeTrial(*th, i));
    }
    return s;
  }

 private:
  std::unique_ptr<MEMData3D> d_;
  double start_ = 0.0;
  bool ok_ = false;
};

// Checks the L-BFGS gradient g, one eighth of the exact derivative of the
// objective, at up to per_block voxels of every block of the variables
// against five-point central differences of f (which evaluates the objective
// at the current variables and fills g). Returns the worst error relative to
// the largest gradient element checked.
inline double CheckGradient(MEMData3D& d, VectorXDMP& g, const std::function<double()>& f, int per_block) {
  f();
  struct Pick {
    int b, i;
    double g;
  };
  std::vector<Pick> picks;
  for (int b = 0; b < d.variables_.NumBlocks(); ++b) {
    const int n = d.variables_.Block(b).Dim();
    for (int j = 0; j < per_block && j < n; ++j) {
      const int i = (j * 7919 + 13) % n;
      picks.push_back({b, i, g.Block(b)[i]});
    }
  }
  EXPECT_GE(picks.size(), 4u);
  double scale = 0.0;
  for (const Pick& p : picks) scale = std::max(scale, std::fabs(8.0 * p.g));
  EXPECT_GT(scale, 0.0);
  double worst = 0.0;
  for (const Pick& p : picks) {
    double& x = d.variables_.Block(p.b)[p.i];
    const double x0 = x;
    const double h = 1e-3 * std::fabs(x0);
    double v[4];
    const double steps[4] = {-2.0, -1.0, 1.0, 2.0};
    for (int s = 0; s < 4; ++s) {
      x = x0 + steps[s] * h;
      v[s] = f();
    }
    x = x0;
    // Five-point central difference: error of order h^4.
    const double fd = (8.0 * (v[2] - v[1]) - (v[3] - v[0])) / (12.0 * h);
    worst = std::max(worst, std::fabs(fd - 8.0 * p.g) / scale);
    EXPECT_NEAR(8.0 * p.g, fd, 1e-6 * scale) << "block " << p.b << " voxel " << p.i;
  }
  return worst;
}

}  // namespace lbfgs_test
