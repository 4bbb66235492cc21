// The space-group table readers on small hand-written tables, one per reading
// rule, and their refusal of numbers outside the table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/IO.h"
#include "core/SpaceGroup.h"
#include "core/SpaceGroupTableFile.h"
#include "print_capture.h"

namespace {

std::string& messages = print_capture::Text();

class Loader : public ::testing::Test {
 protected:
  void SetUp() override {
    IO::Printf = &print_capture::Capture;
    IO::PrintError = &print_capture::Capture;
    messages.clear();
    Clear();
  }
  void TearDown() override { Clear(); }
  static void Clear() {
    for (auto& list : spaceGroup) list.clear();
    std::memset(nSpgSetting, 0, sizeof nSpgSetting);
  }
  static void UseFixture(const char* dir) { progvar = std::string(KORVANE_TEST_FIXTURES) + "spacegroup/" + dir + "/"; }
  static const _SpaceGroup& Setting(int n, int k) { return *spaceGroup[n - 1][k - 1]; }
};

// Translation of operator i of S, for comparisons with fractions.
void ExpectOp(const _SpaceGroup& S, std::size_t i, const double (&R)[9], double t0, double t1, double t2,
              double tr = 1) {
  ASSERT_LT(i, S.symOp_.size());
  const MatrixD& W = *S.symOp_[i];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(W(r, c), R[3 * r + c]) << "operator " << i << " (" << r << "," << c << ")";
  EXPECT_NEAR(W(0, 3), t0, 1e-12) << "operator " << i;
  EXPECT_NEAR(W(1, 3), t1, 1e-12) << "operator " << i;
  EXPECT_NEAR(W(2, 3), t2, 1e-12) << "operator " << i;
  EXPECT_DOUBLE_EQ(W(3, 3), tr) << "operator " << i;
}

const double kE[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const double kInv[9] = {-1, 0, 0, 0, -1, 0, 0, 0, -1};

TEST_F(Loader, FCentrosymmetricRecordInterleavesInversionThenAddsThreeBlocks) {
  UseFixture("rules");
  ASSERT_TRUE(spgtable::ReadSettings());
  ASSERT_EQ(spaceGroup[224].size(), 1u);
  const _SpaceGroup& S = Setting(225, 1);
  EXPECT_STREQ(S.name_, "F m -3 m");
  EXPECT_EQ(S.centro_, 1);
  EXPECT_EQ(S.latticeType_, 4);
  ASSERT_EQ(S.symOp_.size(), 16u);  // 2 lines, inverted copies, 4 centring blocks
  ExpectOp(S, 0, kE, 0, 0, 0);
  ExpectOp(S, 1, kInv, 0, 0, 0);
  ExpectOp(S, 2, kE, 0.5, 0, 2.0 / 3);
  // -x-1/2,-y,-z-2/3 reduced into [0, 1).
  ExpectOp(S, 3, kInv, 0.5, 0, 1.0 / 3);
  // Blocks shifted by (0,1/2,1/2), (1/2,0,1/2), (1/2,1/2,0), in that order.
  ExpectOp(S, 4, kE, 0, 0.5, 0.5);
  ExpectOp(S, 6, kE, 0.5, 0.5, 1.0 / 6);   // 2/3 + 1/2 = 7/6
  ExpectOp(S, 10, kE, 0, 0, 1.0 / 6);      // 1/2 + 1/2 = 1 becomes 0
  ExpectOp(S, 11, kInv, 0, 0, 5.0 / 6);
  ExpectOp(S, 15, kInv, 0, 0.5, 1.0 / 3);
}

TEST_F(Loader, RCentringFollowsTheHeaderSetting) {
  UseFixture("rules");
  ASSERT_TRUE(spgtable::ReadSettings());
  const _SpaceGroup& hex = Setting(146, 1);
  EXPECT_EQ(hex.latticeType_, 3);
  ASSERT_EQ(hex.symOp_.size(), 6u);
  const double k3[9] = {0, -1, 0, 1, -1, 0, 0, 0, 1};
  ExpectOp(hex, 1, k3, 0, 0, 2.0 / 3);
  ExpectOp(hex, 3, k3, 2.0 / 3, 1.0 / 3, 0);          // 2/3 + 1/3 = 1 becomes 0
  ExpectOp(hex, 5, k3, 1.0 / 3, 2.0 / 3, 1.0 / 3);    // 2/3 + 2/3 = 4/3 becomes 1/3

  const _SpaceGroup& rho = Setting(146, 2);
  EXPECT_STREQ(rho.name_, "R 3");
  EXPECT_EQ(rho.latticeType_, 1);
  EXPECT_EQ(rho.symOp_.size(), 1u);

  const _SpaceGroup& tri = Setting(1, 1);
  EXPECT_STREQ(tri.name_, "R 1");
  EXPECT_EQ(tri.latticeType_, 3);
  ASSERT_EQ(tri.symOp_.size(), 3u);
  ExpectOp(tri, 1, kE, 2.0 / 3, 1.0 / 3, 1.0 / 3);
}

// The comment line of this record is longer than the buffer: its rest is lost,
// not read as an operator.
TEST_F(Loader, TwoPartSymbolHasOneBlankAndNoneAtItsEnd) {
  UseFixture("rules");
  ASSERT_TRUE(spgtable::ReadSettings());
  const _SpaceGroup& S = Setting(14, 1);
  EXPECT_STREQ(S.name_, "P 21/c");
  EXPECT_EQ(S.latticeType_, 1);
  ASSERT_EQ(S.symOp_.size(), 4u);
  const double k2y[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
  const double kmy[9] = {1, 0, 0, 0, -1, 0, 0, 0, 1};
  ExpectOp(S, 2, k2y, 0, 0.5, 0.5);
  ExpectOp(S, 3, kmy, 0, 0.5, 0.5);
}

TEST_F(Loader, WyckoffBlocksKeepFirstTripletAndMayBeEmpty) {
  UseFixture("rules");
  ASSERT_TRUE(spgtable::ReadSettings());
  ASSERT_TRUE(spgtable::ReadWyckoffPositions());
  const _SpaceGroup& F = Setting(225, 1);
  ASSERT_EQ(F.wyckoff_.size(), 2u);
  const Wyckoff& l = *F.wyckoff_[0];
  EXPECT_EQ(l.multiplicity_, 192);
  EXPECT_EQ(l.letter_, 'l');
  EXPECT_STREQ(l.siteSymmetry_, "1");
  EXPECT_TRUE(l.position_.IsIdentityMatrix());  // x,y,z; the other lines passed over
  const Wyckoff& a = *F.wyckoff_[1];
  EXPECT_EQ(a.multiplicity_, 4);
  EXPECT_EQ(a.letter_, 'a');
  EXPECT_STREQ(a.siteSymmetry_, "abcdefghi");  // nine characters kept
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(a.position_(r, c), 0.0);
  EXPECT_DOUBLE_EQ(a.position_(1, 3), 0.25);
  EXPECT_DOUBLE_EQ(a.position_(2, 3), 0.5);

  EXPECT_EQ(Setting(146, 2).wyckoff_.size(), 0u);  // empty block
  ASSERT_EQ(Setting(146, 1).wyckoff_.size(), 1u);  // the next header was read after it
  EXPECT_EQ(Setting(146, 1).wyckoff_[0]->multiplicity_, 9);
  EXPECT_TRUE(messages.empty()) << messages;
}

TEST_F(Loader, MagneticRecordsFollowTheOrdinarySettings) {
  UseFixture("rules");
  ASSERT_TRUE(spgtable::ReadSettings());
  spgtable::NumberSettings();
  ASSERT_TRUE(_SpaceGroup::ReadMagneticData());
  EXPECT_TRUE(messages.empty()) << messages;

  ASSERT_EQ(nSpgSetting[13], 1);
  ASSERT_EQ(spaceGroup[13].size(), 2u);
  const _SpaceGroup& m = Setting(14, nSpgSetting[13] + 1);
  EXPECT_STREQ(m.name_, "P2_1/c");
  EXPECT_STREQ(m.ogName_, "14.1.86 P2_1/c");
  EXPECT_EQ(m.magSerial_, 75);
  EXPECT_EQ(m.flags_, _SpaceGroup::kMagnetic);
  EXPECT_EQ(m.laueIndex_, 0);  // magnetic settings are not numbered
  EXPECT_TRUE(m.ogToBns_.IsIdentityMatrix());
  ASSERT_EQ(m.symOp_.size(), 4u);  // the list goes on over the TAB line
  const double k2y[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
  ExpectOp(m, 1, k2y, 0, 0.5, 0.5);
  ExpectOp(m, 2, kInv, 0, 0, 0);
  ASSERT_EQ(m.wyckoff_.size(), 2u);
  EXPECT_EQ(m.wyckoff_[0]->multiplicity_, 4);
  EXPECT_EQ(m.wyckoff_[0]->letter_, 'e');
  EXPECT_STREQ(m.wyckoff_[1]->siteSymmetry_, "-1");

  const _SpaceGroup& s = Setting(2, 1);  // group 2 has no ordinary setting here
  EXPECT_EQ(s.magSerial_, 7);
  ASSERT_EQ(s.symOp_.size(), 4u);
  ExpectOp(s, 2, kE, 0, 0, 0.5, -1);  // time reversal in the last diagonal element
  ExpectOp(s, 3, kInv, 0, 0, 0.5, -1);
  // OG->BNS a-b,a+b,c;0,0,1/4: the new axes are the columns.
  EXPECT_DOUBLE_EQ(s.ogToBns_(0, 0), 1);
  EXPECT_DOUBLE_EQ(s.ogToBns_(1, 0), -1);
  EXPECT_DOUBLE_EQ(s.ogToBns_(0, 1), 1);
  EXPECT_DOUBLE_EQ(s.ogToBns_(1, 1), 1);
  EXPECT_DOUBLE_EQ(s.ogToBns_(2, 2), 1);
  EXPECT_DOUBLE_EQ(s.ogToBns_(2, 3), 0.25);
  EXPECT_DOUBLE_EQ(s.ogToBns_(3, 3), 1);
  EXPECT_STREQ(s.wyckoff_[1]->siteSymmetry_, "-1'");

  // Without "Operators" the line after the title is the first position.
  const _SpaceGroup& p1 = Setting(1, 2);
  EXPECT_EQ(p1.symOp_.size(), 0u);
  EXPECT_EQ(p1.latticeType_, 1);
  ASSERT_EQ(p1.wyckoff_.size(), 1u);
  EXPECT_EQ(p1.wyckoff_[0]->letter_, 'a');

  const _SpaceGroup& c = Setting(15, 1);
  EXPECT_EQ(c.latticeType_, 2);
  ASSERT_EQ(c.symOp_.size(), 8u);
  ExpectOp(c, 4, kE, 0.5, 0.5, 0);
}

// Numbers outside the table end the loading with the broken-file message and
// are never followed into memory.
TEST_F(Loader, OutOfRangeNumbersEndTheLoading) {
  UseFixture("bad_group");
  EXPECT_FALSE(spgtable::ReadSettings());
  EXPECT_EQ(messages, "The file (spgra.dat) seems to be broken.\n");
  EXPECT_EQ(spaceGroup[1].size(), 1u);  // what came before is kept

  Clear();
  messages.clear();
  UseFixture("bad_setting");
  ASSERT_TRUE(spgtable::ReadSettings());
  EXPECT_FALSE(spgtable::ReadWyckoffPositions());
  EXPECT_EQ(messages, "The file (wyckoff.dat) seems to be broken.\n");

  Clear();
  messages.clear();
  UseFixture("bad_magnetic");
  EXPECT_FALSE(_SpaceGroup::ReadMagneticData());
  EXPECT_EQ(messages, "The file (mspgr.dat) seems to be broken.\n");

  Clear();
  messages.clear();
  UseFixture("cut_record");
  EXPECT_FALSE(spgtable::ReadSettings());
  EXPECT_EQ(messages, "The file (spgra.dat) seems to be broken.\n");
}

TEST_F(Loader, MissingTablesAreReported) {
  UseFixture("does_not_exist");
  const std::string fixtures = std::string(KORVANE_TEST_FIXTURES) + "spacegroup/";
  // The first line names the table alone; the second every place looked at.
  EXPECT_FALSE(_SpaceGroup::LoadSpaceGroupStd());
  EXPECT_EQ(messages, "Failed to open (spgro.dat).\nLooked for it at " + fixtures + "does_not_exist/spgro.dat and " +
                          fixtures + "share/korvane/spgro.dat.\n");
  messages.clear();
  EXPECT_FALSE(_SpaceGroup::ReadMagneticData());
  EXPECT_EQ(messages, "Failed to open (mspgr.dat).\nLooked for it at " + fixtures + "does_not_exist/mspgr.dat and " +
                          fixtures + "share/korvane/mspgr.dat.\n");
}

// Without "wyckoff.dat" every ordinary setting is loaded, silently, but not
// numbered, and the magnetic table is not read.
TEST_F(Loader, MissingWyckoffTableLeavesSettingsUnnumbered) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/korvane_spgXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir(pattern);
  for (const char* name : {"spgro.dat", "spgra.dat", "mspgr.dat"})
    fs::copy_file(fs::path(KORVANE_DATA_DIR) / name, dir / name);
  progvar = dir.string() + "/";
  EXPECT_FALSE(_SpaceGroup::LoadSpaceGroupStd());
  EXPECT_TRUE(messages.empty()) << messages;
  for (int n = 1; n <= 230; ++n) {
    EXPECT_EQ(nSpgSetting[n - 1], 0) << n;
    ASSERT_GE(spaceGroup[n - 1].size(), 1u) << n;
    for (std::size_t k = 0; k < spaceGroup[n - 1].size(); ++k) {
      EXPECT_EQ(spaceGroup[n - 1][k]->flags_, 0) << n;
      EXPECT_EQ(spaceGroup[n - 1][k]->laueIndex_, 0) << n;
      EXPECT_EQ(spaceGroup[n - 1][k]->wyckoff_.size(), 0u) << n;
    }
  }
  EXPECT_EQ(spaceGroup[61].size(), 6u);  // derived orthorhombic settings are there
  fs::remove_all(dir);
}

TEST(CheckLatticeType, LettersAndSettings) {
  struct Case {
    char letter;
    int setting;
    int type;
    std::size_t count;
  } cases[] = {{'P', 1, 1, 2}, {'A', 1, 2, 4}, {'B', 1, 2, 4}, {'C', 1, 2, 4}, {'I', 1, 2, 4}, {'F', 1, 4, 8},
               {'R', 1, 3, 6}, {'R', 7, 3, 6}, {'R', 2, 1, 2}, {'r', 1, 1, 2}, {'X', 1, 1, 2}};
  for (const Case& c : cases) {
    ObjVector<MatrixD> ops;
    ops.add(new Matrix4D);
    Matrix4D* W = new Matrix4D;
    W->m[12] = -0.5;  // reduced to 1/2
    W->m[14] = 1.0;   // reduced to 0
    ops.add(W);
    int type = -1;
    CheckLatticeType(ops, type, c.letter, c.setting);
    EXPECT_EQ(type, c.type) << c.letter << c.setting;
    ASSERT_EQ(ops.size(), c.count) << c.letter << c.setting;
    EXPECT_DOUBLE_EQ((*ops[1])(0, 3), 0.5);
    EXPECT_DOUBLE_EQ((*ops[1])(2, 3), 0.0);
  }
  ObjVector<MatrixD> none;
  int type = 0;
  CheckLatticeType(none, type, 'F', 1);
  EXPECT_EQ(type, 4);  // set also for an empty list
  EXPECT_EQ(none.size(), 0u);
}

}  // namespace
