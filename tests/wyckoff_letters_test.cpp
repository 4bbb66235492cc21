// Wyckoff letters and site symmetries of the shipped tables in the settings
// other than the reference one. A Wyckoff letter names a set of points: a
// change of setting carries the set, and its letter, with it. The
// International Tables print both origin choices and the monoclinic cell
// choices that way; the derived orthorhombic settings follow their axis
// permutations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/IO.h"
#include "core/SpaceGroup.h"
#include "core/UnitCell.h"
#include "table_loader.h"

namespace {

int Quiet(const char*, ...) { return 0; }

using Tables = table_loader::SpaceGroupTables;
::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new Tables(&Quiet));

// Free parameters with no relation among themselves or to the cell.
const double kGeneric[3] = {0.1123, 0.2271, 0.3389};

bool SameModuloLattice(const double* a, const double* b) {
  for (int i = 0; i < 3; ++i) {
    const double d = a[i] - b[i];
    if (std::fabs(d - std::round(d)) > 1e-6) return false;
  }
  return true;
}

void Apply(const MatrixD& W, const double* x, double* y) {
  for (int i = 0; i < 3; ++i) y[i] = W(i, 0) * x[0] + W(i, 1) * x[1] + W(i, 2) * x[2] + W(i, 3);
}

// The point of the position with the generic free parameters.
void GenericPoint(const Wyckoff& w, double* x) { Apply(w.position_, kGeneric, x); }

// Whether x lies on the Wyckoff position: some image of x under the
// setting's operators is left in place by the position's projection.
bool OnPosition(const _SpaceGroup& S, const Wyckoff& w, const double* x) {
  for (std::size_t o = 0; o < S.symOp_.size(); ++o) {
    double y[3], p[3];
    Apply(*S.symOp_[o], x, y);
    Apply(w.position_, y, p);
    if (SameModuloLattice(p, y)) return true;
  }
  return false;
}

const Wyckoff* ByLetter(const _SpaceGroup& S, char letter) {
  for (std::size_t w = 0; w < S.wyckoff_.size(); ++w)
    if (S.wyckoff_[w]->letter_ == letter) return S.wyckoff_[w];
  return nullptr;
}

// Points on the special positions as the International Tables give them in
// the settings other than the reference one (origin choice 1 of the groups
// whose reference is origin choice 2, the second cell choice of P 21/c).
TEST(WyckoffLetters, PointsOfTheInternationalTables) {
  ASSERT_TRUE(Tables::loaded);
  struct Case {
    int n, s;
    char letter;
    double x, y, z;
  } cases[] = {
      // P 1 21/c 1, cell choice 1, and P 1 21/n 1, cell choice 2.
      {14, 1, 'b', 0.5, 0, 0},
      {14, 1, 'c', 0, 0, 0.5},
      {14, 1, 'd', 0.5, 0, 0.5},
      {14, 2, 'b', 0, 0, 0.5},
      {14, 2, 'c', 0.5, 0, 0.5},
      {14, 2, 'd', 0.5, 0, 0},
      // I 41/a m d, origin choice 1 (at -4m2) and 2 (at 2/m).
      {141, 1, 'a', 0, 0, 0},
      {141, 1, 'b', 0, 0, 0.5},
      {141, 2, 'a', 0, 0.75, 0.125},
      {141, 2, 'b', 0, 0.25, 0.375},
      // P n -3, origin choice 1 (at 23) and 2 (at -3).
      {201, 1, 'a', 0, 0, 0},
      {201, 1, 'b', 0.25, 0.25, 0.25},
      {201, 1, 'c', 0.75, 0.75, 0.75},
      {201, 2, 'b', 0, 0, 0},
      {201, 2, 'c', 0.5, 0.5, 0.5},
      // P 42/n m c, origin choice 1 (at -4m2) and 2 (at -1).
      {137, 1, 'a', 0, 0, 0},
      {137, 1, 'b', 0, 0, 0.5},
      {137, 2, 'a', 0.75, 0.25, 0.75},
      {137, 2, 'e', 0, 0, 0},
      // P b n m (P n m a in the axes cab): 4c is x,y,1/4.
      {62, 3, 'c', 0.1123, 0.2271, 0.25},
  };
  for (const Case& c : cases) {
    ASSERT_LE(c.s, nSpgSetting[c.n - 1]);
    const _SpaceGroup& S = *spaceGroup[c.n - 1][c.s - 1];
    const Wyckoff* w = ByLetter(S, c.letter);
    ASSERT_NE(w, nullptr) << c.n << ":" << c.s << " " << c.letter;
    const double x[3] = {c.x, c.y, c.z};
    EXPECT_TRUE(OnPosition(S, *w, x)) << S.name_ << " (" << c.n << ":" << c.s << ") position " << c.letter
                                      << " at " << c.x << "," << c.y << "," << c.z;
  }
}

// Every derived orthorhombic setting labels its positions as the abc setting
// of the same origin choice does: the position of letter L in the new axes is
// the image of the abc setting's position L (x_abc = P x).
TEST(WyckoffLetters, DerivedOrthorhombicSettingsFollowTheirAxes) {
  ASSERT_TRUE(Tables::loaded);
  for (int n = 16; n <= 74; ++n) {
    const int origins = (n == 48 || n == 50 || n == 59 || n == 68 || n == 70) ? 2 : 1;
    for (int c = 2; c <= 6; ++c) {
      for (int o = 0; o < origins; ++o) {
        const _SpaceGroup& abc = *spaceGroup[n - 1][o];
        const _SpaceGroup& S = *spaceGroup[n - 1][(c - 1) * origins + o];
        ASSERT_EQ(S.wyckoff_.size(), abc.wyckoff_.size()) << n;
        const double(*P)[3] = UnitCell::Po[c - 2];
        for (std::size_t w = 0; w < S.wyckoff_.size(); ++w) {
          const Wyckoff& W = *S.wyckoff_[w];
          double x[3], xabc[3];
          GenericPoint(W, x);
          for (int i = 0; i < 3; ++i) xabc[i] = P[i][0] * x[0] + P[i][1] * x[1] + P[i][2] * x[2];
          const Wyckoff* same = ByLetter(abc, W.letter_);
          ASSERT_NE(same, nullptr) << n << " letter " << W.letter_;
          EXPECT_TRUE(OnPosition(abc, *same, xabc))
              << S.name_ << " (" << n << ":" << (c - 1) * origins + o + 1 << ") position " << W.letter_;
        }
      }
    }
  }
}

// Stabiliser of x among the rotation parts of the operators: whether it holds
// the twofold rotation about axis i, and the mirror normal to it.
struct AxisSymmetry {
  bool twofold[3] = {false, false, false};
  bool mirror[3] = {false, false, false};
};

AxisSymmetry StabiliserOf(const _SpaceGroup& S, const double* x) {
  AxisSymmetry a;
  for (std::size_t o = 0; o < S.symOp_.size(); ++o) {
    const MatrixD& W = *S.symOp_[o];
    double y[3];
    Apply(W, x, y);
    if (!SameModuloLattice(x, y)) continue;
    for (int i = 0; i < 3; ++i) {
      bool two = true, m = true;
      for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
          const double d = r != k ? 0.0 : (r == i ? 1.0 : -1.0);
          two = two && W(r, k) == d;
          m = m && W(r, k) == (r != k ? 0.0 : -d);
        }
      a.twofold[i] = a.twofold[i] || two;
      a.mirror[i] = a.mirror[i] || m;
    }
  }
  return a;
}

// The oriented orthorhombic site-symmetry symbols ("m2m", ".m.", "2/m..",
// "222", "mmm") name, axis by axis, what the stabiliser of the position holds.
TEST(WyckoffLetters, OrthorhombicSiteSymmetriesFitTheirPositions) {
  ASSERT_TRUE(Tables::loaded);
  int checked = 0;
  for (int n = 16; n <= 74; ++n) {
    for (int k = 0; k < nSpgSetting[n - 1]; ++k) {
      const _SpaceGroup& S = *spaceGroup[n - 1][k];
      for (std::size_t w = 0; w < S.wyckoff_.size(); ++w) {
        const Wyckoff& W = *S.wyckoff_[w];
        const std::string sym = W.siteSymmetry_;
        if (sym == "1" || sym == "-1") continue;
        // One token per axis: "2/m", "2", "m" or ".".
        std::vector<std::string> tokens;
        for (std::size_t p = 0; p < sym.size();) {
          const std::size_t len = sym.compare(p, 3, "2/m") == 0 ? 3 : 1;
          tokens.push_back(sym.substr(p, len));
          p += len;
        }
        ASSERT_EQ(tokens.size(), 3u) << n << ":" << k + 1 << " " << sym;
        double x[3];
        GenericPoint(W, x);
        const AxisSymmetry a = StabiliserOf(S, x);
        const std::string what = std::string(S.name_) + " (" + std::to_string(n) + ":" + std::to_string(k + 1) +
                                 ") position " + W.letter_ + " " + sym;
        for (int i = 0; i < 3; ++i) {
          const bool two = tokens[i] == "2" || tokens[i] == "2/m" || sym == "mmm";
          const bool m = tokens[i] == "m" || tokens[i] == "2/m";
          EXPECT_EQ(a.twofold[i], two) << what << " axis " << i;
          EXPECT_EQ(a.mirror[i], m) << what << " axis " << i;
        }
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 1000);
}

}  // namespace
