#pragma once
// Small MEM data sets built in memory for the grid and Fourier tests: space
// groups written out from the International Tables, a reflection list expanded
// by symmetry, a random density on the asymmetric unit, and the independent
// truth of a brute-force structure-factor sum over the whole cell.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdarg>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/IO.h"
#include "base/StructureFactor.h"
#include "core/Matrix3D.h"
#include "core/Matrix4D.h"
#include "core/UnitCell.h"
#include "mem/MEMData3D.h"
#include "mem/engine/ThreadData.h"
#include "mem/engine/VoxelGrid.h"
#include "negative_channel.h"

namespace fx {

constexpr double kTwoPi = 2.0 * 3.141592653589793;
using Complex = std::complex<double>;
using Index = std::array<int, 3>;

struct Group {
  std::string name;  // its first letter is the lattice letter
  std::vector<std::string> ops;                 // general positions
  std::vector<std::array<double, 3>> centring;  // centring translations, (0,0,0) first
  bool centro;
};

inline const Group& P1() {
  static const Group g{"P 1", {"x,y,z"}, {{0, 0, 0}}, false};
  return g;
}
inline const Group& Pm1() {
  static const Group g{"P -1", {"x,y,z", "-x,-y,-z"}, {{0, 0, 0}}, true};
  return g;
}
// P 21 21 21: acentric, screw axes along all three axes.
inline const Group& P212121() {
  static const Group g{"P 21 21 21", {"x,y,z", "-x+1/2,-y,z+1/2", "-x,y+1/2,-z+1/2", "x+1/2,-y+1/2,-z"},
                       {{0, 0, 0}},
                       false};
  return g;
}
// P 21/c as the International Tables list it: the inversion mates are not
// next to their operators.
inline const Group& P21c() {
  static const Group g{"P 1 21/c 1", {"x,y,z", "-x,y+1/2,-z+1/2", "-x,-y,-z", "x,-y+1/2,z+1/2"}, {{0, 0, 0}}, true};
  return g;
}
// The same group with every operator followed by its inversion mate.
inline const Group& P21cPaired() {
  static const Group g{"P 1 21/c 1", {"x,y,z", "-x,-y,-z", "-x,y+1/2,-z+1/2", "x,-y+1/2,z+1/2"}, {{0, 0, 0}}, true};
  return g;
}
// I 21 21 21: body-centred, acentric.
inline const Group& I212121() {
  static const Group g{"I 21 21 21", {"x,y,z", "-x+1/2,-y,z+1/2", "-x,y+1/2,-z+1/2", "x+1/2,-y+1/2,-z"},
                       {{0, 0, 0}, {0.5, 0.5, 0.5}},
                       false};
  return g;
}
// C 2/c: C-centred, centrosymmetric, inversion mates adjacent.
inline const Group& C2c() {
  static const Group g{"C 1 2/c 1", {"x,y,z", "-x,-y,-z", "-x,y,-z+1/2", "x,-y,z+1/2"},
                       {{0, 0, 0}, {0.5, 0.5, 0}},
                       true};
  return g;
}
// I 21 21 21 with the centred copies between the primitive operators, as a
// data set may list them: the lattice letter then says nothing about the order.
inline const Group& I212121Interleaved() {
  static const Group g{"I 21 21 21",
                       {"x,y,z", "x+1/2,y+1/2,z+1/2", "-x+1/2,-y,z+1/2", "-x,-y+1/2,z", "-x,y+1/2,-z+1/2",
                        "-x+1/2,y,-z", "x+1/2,-y+1/2,-z", "x,-y,-z+1/2"},
                       {{0, 0, 0}},
                       false};
  return g;
}
// P -1 with its inversion centre at (1/4, 0, 0): centrosymmetric, but the
// structure factors are not real.
inline const Group& Pm1Shifted() {
  static const Group g{"P -1", {"x,y,z", "-x+1/2,-y,-z"}, {{0, 0, 0}}, true};
  return g;
}
// P 61: hexagonal, acentric, a 6-fold screw axis.
inline const Group& P61() {
  static const Group g{"P 61", {"x,y,z", "-y,x-y,z+1/3", "-x+y,-x,z+2/3", "-x,-y,z+1/2", "y,-x+y,z+5/6", "x-y,x,z+1/6"},
                       {{0, 0, 0}},
                       false};
  return g;
}
// F m -3 m: 192 operators, F-centred, centrosymmetric.
inline const Group& Fm3m() {
  static Group g;
  if (g.ops.empty()) {
    g.name = "F m -3 m";
    g.centro = true;
    g.centring = {{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
    const char* perms[6] = {"x,y,z", "y,z,x", "z,x,y", "y,x,z", "x,z,y", "z,y,x"};
    for (const char* p : perms)
      for (int s = 0; s < 8; ++s) {
        std::string text;
        for (int c = 0; c < 3; ++c) {
          if (c > 0) text += ",";
          if (s & (1 << c)) text += "-";
          text += p[2 * c];
        }
        g.ops.push_back(text);
      }
  }
  return g;
}

// The operators of a group, centred copies after the primitive block,
// translations reduced into [0, 1).
inline void MakeOps(const Group& g, ObjVector<MatrixD>& out) {
  for (const auto& c : g.centring)
    for (const std::string& text : g.ops) {
      auto* m = new Matrix4D();
      std::vector<char> buf(text.begin(), text.end());
      buf.push_back('\0');
      EXPECT_TRUE(UnitCell::convertXYZ2Matrix_Q4(buf.data(), *m)) << text;
      for (int i = 0; i < 3; ++i) {
        double t = (*m)(i, 3) + c[i];
        (*m)(i, 3) = t - std::floor(t);
      }
      out.add(m);
    }
}

inline int NoPrintHook(const char*, ...) { return 0; }

inline int PrintHook(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vprintf(format, args);
  va_end(args);
  return n;
}

// Messages are dropped, unless FOURIER_TEST_VERBOSE is set in the
// environment (for looking at a failing case).
inline void SilenceOutput() {
  const bool verbose = std::getenv("FOURIER_TEST_VERBOSE") != nullptr;
  IO::Printf = verbose ? PrintHook : NoPrintHook;
  IO::PrintError = verbose ? PrintHook : NoPrintHook;
}

struct Setup {
  const Group* group = nullptr;
  std::array<int, 3> grid{{8, 8, 8}};
  std::vector<Index> lead;      // leading reflections
  std::vector<Index> observed;  // single observed reflections
  std::vector<Index> unobserved;
  int threads = 3;
  int mode = 0;  // transform override: 1 FFT, 2 DFT
  double qpos = 100.0;
  double qneg = 0.0;
  bool custom = false;  // a cell whose operators matched no tabulated setting
};

// A data object as the readers leave it, then MakeThreadData.
inline std::unique_ptr<MEMData3D> Build(const Setup& s) {
  SilenceOutput();
  auto d = std::make_unique<MEMData3D>();
  MakeOps(*s.group, d->cell_.symOp_);
  d->cell_.centro_ = s.group->centro ? 1 : 0;
  std::snprintf(d->cell_.spgName_, sizeof d->cell_.spgName_, "%s", s.group->name.c_str());
  d->cell_.latticeType_ = static_cast<int>(s.group->centring.size());
  if (s.custom) {
    std::snprintf(d->cell_.spgName_, sizeof d->cell_.spgName_, "Custom");
    d->cell_.bravaisLatticeID_ = 0;
    d->cell_.latticeType_ = 1;
  }
  for (int i = 0; i < 3; ++i) d->grid_[i] = s.grid[i];
  ObjVector<StructureFactor> absent;
  for (const auto* part : {&s.lead, &s.observed, &s.unobserved})
    for (const Index& h : *part) {
      auto* sf = new StructureFactor(3);
      sf->hkl_.add(h.data());
      d->reflections_.add(sf);
    }
  StructureFactor::ExpandReflectionList(d->reflections_, absent, d->cell_.symOp_, d->cell_.orthoInv_, 3,
                                        s.group->centro ? 0 : 1);
  d->nlead_ = static_cast<int>(s.lead.size());
  d->nref1_ = static_cast<int>(s.observed.size());
  d->nref3_ = static_cast<int>(s.unobserved.size());
  d->AllocateMemory();
  for (int i = 0; i < d->nref1_; ++i) {
    d->adhoc_weight_[i] = 1.0;
    d->weight_[i] = 1.0;
    d->fobs_re_[i] = d->fobs_im_[i] = 0.0;
  }
  d->f000_pos_ = s.qpos;
  d->f000_neg_ = s.qneg;
  d->nthreads_ = s.threads;
  d->transform_choice_ = s.mode;
  d->MakeThreadData();
  return d;
}

// Deterministic positive density of asymmetric-unit voxel k.
inline double DensityOf(int k, unsigned seed) {
  std::mt19937 gen(seed * 7919u + static_cast<unsigned>(k));
  return 0.05 + std::uniform_real_distribution<double>(0.0, 1.0)(gen);
}

// Puts the trial density DensityOf into every slice (positive channel; the
// negative channel gets -DensityOf / 3 when the data have one) and their
// total into rho_total_, as the density kernels leave them.
inline void SetRandomDensity(MEMData3D& d, unsigned seed) {
  for (std::size_t t = 0; t < d.threads_.size(); ++t) {
    ThreadData* s = d.threads_[t];
    for (int i = 0; i < s->slice_count_; ++i) {
      const int k = s->slice_start_ + i;
      s->rho_pos_new_[i] = DensityOf(k, seed);
      if (s->HasNegative()) s->rho_neg_new_[i] = -DensityOf(k, seed + 1) / 3.0;
      s->rho_total_[i] = s->rho_pos_new_[i] + NegativeTrial(*s, i);
    }
  }
}

// The whole-cell grid of a per-voxel value, built independently of the
// program's asymmetric-unit map: every operator, applied in fractional
// coordinates, carries each voxel's value to its images. Checks that no grid
// point is reached by two different voxels and that every point is reached.
template <class F>
std::vector<double> ExpandToCell(MEMData3D& d, F value) {
  const int nx = d.grid_[0], ny = d.grid_[1], nz = d.grid_[2];
  std::vector<double> cell(static_cast<std::size_t>(nx) * ny * nz, std::nan(""));
  std::vector<int> owner(cell.size(), -1);
  for (std::size_t t = 0; t < d.threads_.size(); ++t) {
    ThreadData* s = d.threads_[t];
    for (int i = 0; i < s->slice_count_; ++i) {
      int x[3];
      s->Coordinates(i, x);
      const double f[3] = {static_cast<double>(x[0]) / nx, static_cast<double>(x[1]) / ny,
                           static_cast<double>(x[2]) / nz};
      for (std::size_t k = 0; k < d.cell_.symOp_.size(); ++k) {
        const MatrixD& W = *d.cell_.symOp_[k];
        int g[3];
        for (int r = 0; r < 3; ++r) {
          double y = W(r, 0) * f[0] + W(r, 1) * f[1] + W(r, 2) * f[2] + W(r, 3);
          const int n = d.grid_[r];
          g[r] = static_cast<int>(std::lround(y * n)) % n;
          if (g[r] < 0) g[r] += n;
        }
        const std::size_t v = g[0] + static_cast<std::size_t>(nx) * (g[1] + static_cast<std::size_t>(ny) * g[2]);
        const int id = s->slice_start_ + i;
        EXPECT_TRUE(owner[v] == -1 || owner[v] == id) << "grid point reached by two voxels";
        owner[v] = id;
        cell[v] = value(s, i);
      }
    }
  }
  for (int o : owner) EXPECT_GE(o, 0) << "grid point reached by no voxel";
  return cell;
}

// F(h) = sum over the grid points of rho(x) exp(+2 pi i h.x).
inline Complex BruteForce(const std::vector<double>& cell, const int* grid, const int* h) {
  Complex f(0.0, 0.0);
  std::size_t v = 0;
  for (int z = 0; z < grid[2]; ++z)
    for (int y = 0; y < grid[1]; ++y)
      for (int x = 0; x < grid[0]; ++x, ++v) {
        const double turns = static_cast<double>(h[0]) * x / grid[0] + static_cast<double>(h[1]) * y / grid[1] +
                             static_cast<double>(h[2]) * z / grid[2];
        f += cell[v] * std::polar(1.0, kTwoPi * turns);
      }
  return f;
}

}  // namespace fx
