#pragma once
// A MEM data set built in memory from a model of Gaussian atoms, as the
// data-set readers would leave it: the cell with its operators, the grid, the
// unique observed reflections (expanded by symmetry), their exact structure
// factors, sigmas and weights, and F000. Shared by the engine tests and the
// cycle benchmark.
//
// An atom of charge Z and width s has the density
// Z (2 pi s^2)^(-3/2) exp(-r^2 / (2 s^2)), whose Fourier coefficient at 1/d
// is Z exp(-2 pi^2 s^2 / d^2). Negative Z goes into the negative channel.

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/MatrixD.h"
#include "base/StructureFactor.h"
#include "core/Matrix4D.h"
#include "mem/MEMData3D.h"
#include "mem/engine/ThreadData.h"
#include "mem/engine/VoxelGrid.h"
#include "negative_channel.h"

namespace mem_model {

constexpr double kPi = 3.141592653589793;

struct GaussAtom {
  double x, y, z;  // fractional position in the asymmetric unit
  double Z;        // charge; negative for the negative channel
  double s;        // width in angstrom
};

// An operator in fractional coordinates.
struct Op {
  double r[3][3];
  double t[3];
};

struct ModelSetup {
  std::vector<Op> raw_ops;                       // the operators themselves, when not empty
  std::vector<std::string> ops;                  // primitive operators, identity first
  std::vector<std::array<double, 3>> centring;   // centring translations, zero first
  const char* name = "P 1";
  int number = 1;
  int setting = 1;
  bool centro = false;
  float cell[6] = {4.0f, 4.4f, 4.8f, 88.0f, 95.0f, 92.0f};
  int grid[3] = {16, 16, 16};
  std::vector<GaussAtom> atoms;
  double smax = 0.5;  // sin(theta)/lambda limit, 1/(2d)
  double sig_rel = 0.02;
  double sig_abs = 0.03;
  int max_reflections = 1 << 30;  // keep at most this many, lowest 1/d first
};

// The engine tests' standard case: two Gaussian atoms on grid points of a
// small triclinic P1 cell.
inline ModelSetup P1TwoAtoms() {
  ModelSetup s;
  s.ops = {"x,y,z"};
  s.centring = {{0, 0, 0}};
  s.grid[0] = s.grid[1] = s.grid[2] = 16;
  s.atoms = {{4.0 / 16, 4.0 / 16, 4.0 / 16, 8.0, 0.40}, {10.0 / 16, 9.0 / 16, 11.0 / 16, 6.0, 0.45}};
  s.smax = 0.55;
  return s;
}

inline std::vector<Op> ParseOps(const ModelSetup& s) {
  if (!s.raw_ops.empty()) return s.raw_ops;
  const char* const names[] = {"x", "y", "z", "q"};
  std::vector<Op> out;
  for (const auto& c : s.centring) {
    for (const std::string& text : s.ops) {
      MatrixDD m(4, 4);
      std::vector<char> buf(text.begin(), text.end());
      buf.push_back('\0');
      if (!m.SetFromString(buf.data(), names, 3, false)) return {};
      Op op;
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) op.r[i][j] = m(i, j);
        op.t[i] = m(i, 3) + c[static_cast<std::size_t>(i)];
        op.t[i] -= std::floor(op.t[i]);
      }
      out.push_back(op);
    }
  }
  return out;
}

// The point group m-3m as operators without translations: every signed
// permutation matrix, the identity first, each followed by its inversion.
inline std::vector<Op> CubicHolohedry() {
  std::vector<Op> out;
  const int perms[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {1, 0, 2}, {0, 2, 1}, {2, 1, 0}};
  for (const auto& p : perms)
    for (int signs = 0; signs < 4; ++signs)
      for (int inv = 1; inv >= -1; inv -= 2) {
        Op op{};
        for (int i = 0; i < 3; ++i) op.r[i][p[i]] = inv * (((signs >> i) & 1) ? -1 : 1);
        // The third sign follows from the permutation's parity, so that the
        // first of each pair is a proper rotation.
        double det = 0.0;
        for (int j = 0; j < 3; ++j)
          det += op.r[0][j] * (op.r[1][(j + 1) % 3] * op.r[2][(j + 2) % 3] - op.r[1][(j + 2) % 3] * op.r[2][(j + 1) % 3]);
        if (det * inv < 0)
          for (int j = 0; j < 3; ++j) op.r[2][j] = -op.r[2][j];
        out.push_back(op);
      }
  return out;
}

// Positions of all atoms of the cell: the orbits of the asymmetric atoms.
struct CellAtom {
  double x[3];
  double Z, s;
};

inline std::vector<CellAtom> CellAtoms(const ModelSetup& s, const std::vector<Op>& ops) {
  std::vector<CellAtom> out;
  for (const GaussAtom& a : s.atoms) {
    const double p[3] = {a.x, a.y, a.z};
    std::vector<std::array<double, 3>> seen;
    for (const Op& op : ops) {
      std::array<double, 3> q;
      for (int i = 0; i < 3; ++i) {
        q[static_cast<std::size_t>(i)] = op.t[i];
        for (int j = 0; j < 3; ++j) q[static_cast<std::size_t>(i)] += op.r[i][j] * p[j];
        q[static_cast<std::size_t>(i)] -= std::floor(q[static_cast<std::size_t>(i)]);
      }
      bool dup = false;
      for (const auto& v : seen) {
        double d2 = 0.0;
        for (int i = 0; i < 3; ++i) {
          double d = v[static_cast<std::size_t>(i)] - q[static_cast<std::size_t>(i)];
          d -= std::floor(d + 0.5);
          d2 += d * d;
        }
        if (d2 < 1e-12) dup = true;
      }
      if (dup) continue;
      seen.push_back(q);
      out.push_back({{q[0], q[1], q[2]}, a.Z, a.s});
    }
  }
  return out;
}

// h' = R^T h.
inline std::array<int, 3> Image(const Op& op, const std::array<int, 3>& h) {
  std::array<int, 3> o{};
  for (int j = 0; j < 3; ++j) {
    double v = 0.0;
    for (int i = 0; i < 3; ++i) v += op.r[i][j] * h[static_cast<std::size_t>(i)];
    o[static_cast<std::size_t>(j)] = static_cast<int>(std::lround(v));
  }
  return o;
}

// Systematically absent: an operator that leaves h in place shifts its phase.
inline bool Absent(const std::vector<Op>& ops, const std::array<int, 3>& h) {
  for (const Op& op : ops) {
    if (Image(op, h) != h) continue;
    const double ph = op.t[0] * h[0] + op.t[1] * h[1] + op.t[2] * h[2];
    if (std::fabs(ph - std::round(ph)) > 1e-6) return true;
  }
  return false;
}

// The unique reflections (one per orbit under the operators and Friedel's
// law) within the limit, the largest tuple of each orbit as representative.
inline std::vector<std::array<int, 3>> UniqueReflections(const ModelSetup& s, const std::vector<Op>& ops,
                                                         const MatrixD& B) {
  std::vector<std::array<int, 3>> out;
  const int hm = 40;
  auto dstar = [&B](const std::array<int, 3>& h) {
    double v2 = 0.0;
    for (int j = 0; j < 3; ++j) {
      double v = 0.0;
      for (int i = 0; i < 3; ++i) v += B(i, j) * h[static_cast<std::size_t>(i)];
      v2 += v * v;
    }
    return std::sqrt(v2);
  };
  for (int h = -hm; h <= hm; ++h)
    for (int k = -hm; k <= hm; ++k)
      for (int l = -hm; l <= hm; ++l) {
        const std::array<int, 3> v = {h, k, l};
        if (h == 0 && k == 0 && l == 0) continue;
        if (dstar(v) / 2.0 > s.smax) continue;
        std::array<int, 3> best = v;
        for (const Op& op : ops) {
          std::array<int, 3> a = Image(op, v);
          if (a > best) best = a;
          const std::array<int, 3> m = {-a[0], -a[1], -a[2]};
          if (m > best) best = m;
        }
        if (best != v || Absent(ops, v)) continue;
        out.push_back(v);
      }
  std::stable_sort(out.begin(), out.end(), [&](const std::array<int, 3>& a, const std::array<int, 3>& b) {
    return dstar(a) < dstar(b);
  });
  if (static_cast<int>(out.size()) > s.max_reflections) out.resize(static_cast<std::size_t>(s.max_reflections));
  return out;
}

// Fills d as a reader would: cell, operators, grid, reflections, Fobs,
// weights, F000. Returns false when the operators cannot be read.
inline bool Build(MEMData3D& d, const ModelSetup& s) {
  const std::vector<Op> ops = ParseOps(s);
  if (ops.empty()) return false;
  UnitCell& c = d.cell_;
  c.symOp_.clear();
  for (const Op& op : ops) {
    double v[16] = {};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) v[j * 4 + i] = op.r[i][j];
      v[12 + i] = op.t[i];
    }
    v[15] = 1.0;
    c.symOp_.add(new Matrix4D(v));
  }
  std::snprintf(c.spgName_, sizeof c.spgName_, "%s", s.name);
  c.spgNumber_ = s.number;
  c.spgSetting_ = s.setting;
  c.centro_ = s.centro ? 1 : 0;
  c.bravaisLatticeID_ = 1;
  d.SetCellParameters(s.cell);
  for (int i = 0; i < 3; ++i) d.grid_[i] = s.grid[i];
  d.voxel_volume_ = c.ortho_.Determinant() / (static_cast<double>(s.grid[0]) * s.grid[1] * s.grid[2]);

  const std::vector<std::array<int, 3>> unique = UniqueReflections(s, ops, c.orthoInv_);
  d.reflections_.clear();
  for (const auto& h : unique) d.AddReflection(h[0], h[1], h[2]);
  ObjVector<StructureFactor> absent;
  StructureFactor::ExpandReflectionList(d.reflections_, absent, c.symOp_, c.orthoInv_, 3, s.centro ? 0 : 1);
  if (!absent.empty()) return false;

  d.nlead_ = 0;
  d.nref1_ = static_cast<int>(d.reflections_.size());
  d.nref2_ = d.ngroups_ = d.nref3_ = 0;
  d.group_size_.clear();
  d.AllocateMemory();

  const std::vector<CellAtom> atoms = CellAtoms(s, ops);
  d.f000_pos_ = d.f000_neg_ = 0.0;
  for (const CellAtom& a : atoms) (a.Z > 0 ? d.f000_pos_ : d.f000_neg_) += a.Z;
  for (int i = 0; i < d.nref1_; ++i) {
    const StructureFactor* sf = d.reflections_[static_cast<std::size_t>(i)];
    const int* h = sf->hkl_[0];
    std::complex<double> F = 0.0;
    for (const CellAtom& a : atoms) {
      const double ph = 2.0 * kPi * (h[0] * a.x[0] + h[1] * a.x[1] + h[2] * a.x[2]);
      F += a.Z * std::exp(-2.0 * kPi * kPi * a.s * a.s * sf->dstar_ * sf->dstar_) *
           std::complex<double>(std::cos(ph), std::sin(ph));
    }
    if (s.centro) F = F.real();
    d.fobs_re_[i] = F.real();
    d.fobs_im_[i] = F.imag();
    const double sigma = s.sig_rel * std::abs(F) + s.sig_abs;
    d.weight_[i] = 1.0 / (sigma * sigma);
    d.adhoc_weight_[i] = 1.0;
  }
  d.param_.type_ = d.f000_neg_ != 0.0 ? DataSetType::kMemNegative : DataSetType::kMem;
  return true;
}

// Multiplicity-weighted sums of the trial densities of each channel: what
// the run keeps at F000+ and F000-.
inline void ChannelSums(const MEMData3D& d, double& sp, double& sn) {
  sp = sn = 0.0;
  for (std::size_t t = 0; t < d.threads_.size(); ++t) {
    const ThreadData* td = d.threads_[t];
    for (int i = 0; i < td->slice_count_; ++i) {
      sp += td->mult_[i] * td->rho_pos_new_[i];
      sn += td->mult_[i] * NegativeTrial(*td, i);
    }
  }
}

// The whole-cell grid of the final densities (trial vectors), every orbit
// point filled from its asymmetric-unit voxel through the cell's operators.
inline std::vector<double> CellDensity(MEMData3D& d) {
  std::vector<int> table;
  GridOperatorTable(d.cell_.symOp_, d.grid_, table);
  const int nsym = static_cast<int>(d.cell_.symOp_.size());
  const int nx = d.grid_[0], ny = d.grid_[1], nz = d.grid_[2];
  std::vector<double> full(static_cast<std::size_t>(nx) * ny * nz, std::nan(""));
  for (std::size_t t = 0; t < d.threads_.size(); ++t) {
    const ThreadData* td = d.threads_[t];
    for (int i = 0; i < td->slice_count_; ++i) {
      int x[3];
      td->Coordinates(i, x);
      const double rho = td->rho_pos_new_[i] + NegativeTrial(*td, i);
      for (int k = 0; k < nsym; ++k) {
        const int* op = table.data() + 16 * k;
        int g[3];
        for (int r = 0; r < 3; ++r) {
          const long v = static_cast<long>(op[r]) * x[0] + static_cast<long>(op[4 + r]) * x[1] +
                         static_cast<long>(op[8 + r]) * x[2] + op[12 + r];
          const long w = v % d.grid_[r];
          g[r] = static_cast<int>(w < 0 ? w + d.grid_[r] : w);
        }
        full[static_cast<std::size_t>(g[0] + nx * (g[1] + static_cast<long>(ny) * g[2]))] = rho;
      }
    }
  }
  return full;
}

}  // namespace mem_model
