// The shipped space-group tables, loaded by the program's own loader: every
// setting is a group of the right order, the settings come in the documented
// order, and every Wyckoff multiplicity is the size of its orbit.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/IO.h"
#include "core/SpaceGroup.h"
#include "print_capture.h"
#include "table_loader.h"

namespace {

std::string& messages = print_capture::Text();

using Tables = table_loader::SpaceGroupTables;
::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new Tables(&print_capture::Capture));

// An operator as integers: rotation, translation in 24ths (reduced), time-reversal sign.
using Key = std::array<int, 13>;

Key KeyOf(const MatrixD& W) {
  Key k{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) k[3 * i + j] = static_cast<int>(std::lround(W(i, j)));
  for (int i = 0; i < 3; ++i) {
    const double t = W(i, 3) * 24;
    const long q = std::lround(t);
    EXPECT_NEAR(t, q, 1e-6) << "translation not a multiple of 1/24";
    k[9 + i] = static_cast<int>(((q % 24) + 24) % 24);
  }
  k[12] = static_cast<int>(std::lround(W(3, 3)));
  return k;
}

Key Product(const Key& a, const Key& b) {
  Key p{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) p[3 * i + j] += a[3 * i + k] * b[3 * k + j];
    int t = a[9 + i];
    for (int k = 0; k < 3; ++k) t += a[3 * i + k] * b[9 + k];
    p[9 + i] = ((t % 24) + 24) % 24;
  }
  p[12] = a[12] * b[12];
  return p;
}

// Order of the point group of each space group (by the first number of its
// crystal class).
int PointGroupOrder(int n) {
  static const int first[] = {1,   2,   3,   6,   10,  16,  25,  47,  75,  81,  83,  89,  99,  111, 123, 143,
                              147, 149, 156, 162, 168, 174, 175, 177, 183, 187, 191, 195, 200, 207, 215, 221};
  static const int order[] = {1, 2, 2, 2, 4, 4, 4, 8, 4, 4, 8, 8, 8, 8, 16, 3,
                              6, 6, 6, 12, 6, 6, 12, 12, 12, 12, 24, 12, 24, 24, 24, 48};
  int k = 0;
  while (k + 1 < 32 && first[k + 1] <= n) ++k;
  return order[k];
}

int CentringCount(int latticeType) { return latticeType == 4 ? 4 : latticeType == 3 ? 3 : latticeType; }

// The number of settings of each group that the documented order gives.
int ExpectedSettings(int n) {
  static const std::set<int> mono3 = {3, 4, 6, 10, 11};
  static const std::set<int> mono18 = {5, 7, 8, 9, 12, 13, 14, 15};
  static const std::set<int> rhombo = {146, 148, 155, 160, 161, 166, 167};
  const std::set<int> origins(std::begin(spgr_orig_choice), std::end(spgr_orig_choice));
  if (n <= 2) return 7;
  if (mono3.count(n)) return 3;
  if (mono18.count(n)) return 18;
  if (n <= 74) return origins.count(n) ? 12 : 6;
  if (rhombo.count(n) || origins.count(n)) return 2;
  return 1;
}

TEST(ShippedTables, LoadWithoutMessage) {
  EXPECT_TRUE(Tables::loaded);
  EXPECT_TRUE(messages.empty()) << messages;
  std::size_t magnetic = 0;
  for (int n = 1; n <= 230; ++n) magnetic += spaceGroup[n - 1].size() - nSpgSetting[n - 1];
  EXPECT_EQ(magnetic, 1651u);
}

TEST(ShippedTables, SettingCountsFollowTheDocumentedOrder) {
  for (int n = 1; n <= 230; ++n) {
    EXPECT_EQ(nSpgSetting[n - 1], ExpectedSettings(n)) << "group " << n;
    for (std::size_t k = 0; k < spaceGroup[n - 1].size(); ++k) {
      const _SpaceGroup& S = *spaceGroup[n - 1][k];
      EXPECT_EQ(S.flags_ == _SpaceGroup::kMagnetic, k >= nSpgSetting[n - 1]) << n << " " << k + 1;
    }
  }
}

// Names at positions that data sets and name lookups depend on.
TEST(ShippedTables, NamesOfSelectedSettings) {
  struct Case {
    int n, s;
    const char* name;
  } cases[] = {{1, 1, "P 1"},         {2, 6, "F -1"},        {2, 7, "R -1"},        {4, 2, "P 21"},
               {14, 1, "P 21/c"},     {14, 2, "P 21/n"},     {14, 4, "P 21/a"},     {15, 1, "C 2/c"},
               {15, 10, "A 2/a"},     {19, 1, "P 21 21 21"}, {33, 2, "P b n 21"},   {39, 1, "A e m 2"},
               {62, 1, "P n m a"},    {62, 3, "P b n m"},    {64, 1, "C m c e"},    {68, 2, "C c c e"},
               {68, 12, "B b e b"},   {70, 2, "F d d d"},    {123, 1, "P 4/m m m"}, {142, 2, "I 41/a c d"},
               {162, 1, "P -3 1 m"},  {164, 1, "P -3 m 1"},  {166, 2, "R -3 m"},    {194, 1, "P 63/m m c"},
               {227, 2, "F d -3 m"},  {230, 1, "I a -3 d"}};
  for (const Case& c : cases) {
    ASSERT_LE(c.s, nSpgSetting[c.n - 1]);
    EXPECT_STREQ(spaceGroup[c.n - 1][c.s - 1]->name_, c.name) << c.n << " setting " << c.s;
  }
  // The older symbols of the e groups differ from the current names only in
  // the e: the two lists describe the same positions.
  for (int i = 0; i < 5; ++i) {
    const int n = spgro_itI_ID[i];
    ASSERT_EQ(nSpgSetting[n - 1], spgro_itI_N[i]);
    for (int k = 0; k < spgro_itI_N[i]; ++k) {
      const char* current = spaceGroup[n - 1][k]->name_;
      const char* old = spgro_itI[i][k];
      ASSERT_EQ(std::strlen(current), std::strlen(old)) << n << " " << k + 1;
      int differ = 0;
      for (std::size_t c = 0; c < std::strlen(old); ++c)
        if (current[c] != old[c]) differ += current[c] == 'e' ? 1 : 100;
      EXPECT_EQ(differ, 1) << current << " / " << old;
    }
  }
}

// The derived orthorhombic settings carry the operators their names say: in
// the primitive groups of class 222 the 2-fold rotation about axis i has the
// screw component 1/2 along i exactly when part i of the name is 21 (a wrong
// permutation would swap cab and bca).
TEST(ShippedTables, DerivedSettingsMatchTheirNames) {
  for (int n = 16; n <= 19; ++n) {
    for (int k = 0; k < nSpgSetting[n - 1]; ++k) {
      const _SpaceGroup& S = *spaceGroup[n - 1][k];
      char parts[4][6] = {};
      ASSERT_EQ(std::sscanf(S.name_, "%5s %5s %5s %5s", parts[0], parts[1], parts[2], parts[3]), 4) << S.name_;
      for (int axis = 0; axis < 3; ++axis) {
        bool found = false;
        for (std::size_t i = 0; i < S.symOp_.size(); ++i) {
          const MatrixD& W = *S.symOp_[i];
          bool twofold = true;
          for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) twofold = twofold && W(r, c) == (r != c ? 0 : r == axis ? 1 : -1);
          if (!twofold) continue;
          found = true;
          EXPECT_EQ(W(axis, 3) == 0.5, std::strcmp(parts[axis + 1], "21") == 0)
              << n << " setting " << k + 1 << " " << S.name_ << " axis " << axis;
        }
        EXPECT_TRUE(found) << n << " setting " << k + 1;
      }
    }
  }
}

// Every setting is a group: the identity first, no duplicates, closed under
// multiplication modulo lattice translations, of the order of its point group
// times its centring; the primitive block and the inverted copies as the
// direct summation expects them.
TEST(ShippedTables, EverySettingIsAGroup) {
  for (int n = 1; n <= 230; ++n) {
    for (std::size_t k = 0; k < spaceGroup[n - 1].size(); ++k) {
      const _SpaceGroup& S = *spaceGroup[n - 1][k];
      const bool magnetic = S.flags_ == _SpaceGroup::kMagnetic;
      const std::string what = std::to_string(n) + " setting " + std::to_string(k + 1) + " " + S.name_;
      ASSERT_GT(S.symOp_.size(), 0u) << what;
      EXPECT_TRUE(S.symOp_[0]->IsIdentityMatrix()) << what;
      std::vector<Key> keys;
      for (std::size_t i = 0; i < S.symOp_.size(); ++i) keys.push_back(KeyOf(*S.symOp_[i]));
      const std::set<Key> set(keys.begin(), keys.end());
      ASSERT_EQ(set.size(), keys.size()) << what << ": duplicates";
      bool closed = true;
      for (const Key& a : keys)
        for (const Key& b : keys) closed = closed && set.count(Product(a, b)) == 1;
      EXPECT_TRUE(closed) << what;

      ASSERT_GE(S.latticeType_, 1) << what;
      ASSERT_LE(S.latticeType_, 4) << what;
      std::set<std::array<int, 9>> rotations;
      int translations = 0;
      for (const Key& key : keys) {
        std::array<int, 9> r;
        std::copy(key.begin(), key.begin() + 9, r.begin());
        rotations.insert(r);
        const bool pure = r == std::array<int, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1};
        translations += (pure && key[12] == 1) ? 1 : 0;
      }
      EXPECT_EQ(static_cast<int>(rotations.size()), PointGroupOrder(n)) << what;
      EXPECT_EQ(translations, CentringCount(S.latticeType_)) << what;
      EXPECT_EQ(S.symOp_.size() % S.latticeType_, 0u) << what;
      if (magnetic) continue;
      EXPECT_EQ(static_cast<int>(keys.size()), PointGroupOrder(n) * CentringCount(S.latticeType_)) << what;

      // The flag: -x,-y,-z without translation in the group, and then each
      // listed operator followed by its inverted copy.
      const Key inversion = {-1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, 1};
      EXPECT_EQ(S.centro_ == 1, set.count(inversion) == 1) << what;
      if (S.centro_ == 1) {
        const std::size_t block = S.symOp_.size() / S.latticeType_;
        for (std::size_t i = 0; i + 1 < block; i += 2) {
          Key neg = Product(inversion, keys[i]);
          EXPECT_EQ(neg, keys[i + 1]) << what << " operator " << i;
        }
      }
      EXPECT_EQ(S.laueIndex_ >= 1 && S.laueIndex_ <= 11, true) << what;
    }
  }
}

// Every Wyckoff multiplicity is the number of distinct images of its
// representative (taken with generic free parameters) under the operators.
TEST(ShippedTables, WyckoffMultiplicitiesAreOrbitSizes) {
  const double g[3] = {0.1123, 0.2271, 0.3389};
  for (int n = 1; n <= 230; ++n) {
    for (std::size_t k = 0; k < spaceGroup[n - 1].size(); ++k) {
      const _SpaceGroup& S = *spaceGroup[n - 1][k];
      const std::string what = std::to_string(n) + " setting " + std::to_string(k + 1) + " " + S.name_;
      ASSERT_GT(S.wyckoff_.size(), 0u) << what;
      // The general position comes first: its multiplicity is the number of
      // distinct operations in space (a grey group lists each twice).
      std::set<Key> spatial;
      for (std::size_t i = 0; i < S.symOp_.size(); ++i) {
        Key key = KeyOf(*S.symOp_[i]);
        key[12] = 1;
        spatial.insert(key);
      }
      EXPECT_EQ(static_cast<std::size_t>(S.wyckoff_[0]->multiplicity_), spatial.size()) << what;
      for (std::size_t w = 0; w < S.wyckoff_.size(); ++w) {
        const Wyckoff& W = *S.wyckoff_[w];
        double p[3];
        for (int i = 0; i < 3; ++i)
          p[i] = W.position_(i, 0) * g[0] + W.position_(i, 1) * g[1] + W.position_(i, 2) * g[2] + W.position_(i, 3);
        std::vector<std::array<double, 3>> orbit;
        for (std::size_t o = 0; o < S.symOp_.size(); ++o) {
          const MatrixD& O = *S.symOp_[o];
          std::array<double, 3> q;
          for (int i = 0; i < 3; ++i) {
            double v = O(i, 3);
            for (int j = 0; j < 3; ++j) v += O(i, j) * p[j];
            q[i] = v - std::floor(v);
          }
          bool seen = false;
          for (const auto& r : orbit) {
            bool same = true;
            for (int i = 0; i < 3; ++i) {
              const double d = std::fabs(r[i] - q[i]);
              same = same && std::min(d, 1 - d) < 1e-6;
            }
            seen = seen || same;
          }
          if (!seen) orbit.push_back(q);
        }
        EXPECT_EQ(static_cast<int>(orbit.size()), W.multiplicity_) << what << " position " << W.letter_;
        EXPECT_NE(W.letter_, 0) << what;
        EXPECT_NE(W.siteSymmetry_[0], 0) << what;
      }
    }
  }
}

}  // namespace
