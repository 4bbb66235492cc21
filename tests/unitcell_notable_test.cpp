// The unit cell when the space-group table did not load: every lookup fails
// cleanly, nothing reads outside the (empty) table, and a cell built from
// operators still works.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/SpaceGroup.h"
#include "core/UnitCell.h"

namespace {

void AddOp(ObjVector<MatrixD>& ops, const char* text) {
  std::string t(text);
  Matrix4D* M = new Matrix4D;
  ops.add(M);
  ASSERT_TRUE(UnitCell::convertXYZ2Matrix_Q4(&t[0], *M));
  VectorD::Fractionalize(&(*M)(0, 3), 3);
}

TEST(UnitCellWithoutTable, LookupsFailAndLeaveTheCell) {
  for (int n = 0; n < 230; ++n) ASSERT_TRUE(spaceGroup[n].empty());
  UnitCell cell;
  EXPECT_EQ(0, cell.setSpgNumber(1, 1));
  EXPECT_EQ(0, cell.setSpgNumber(14, 1));
  EXPECT_EQ(0, cell.setSpgNameStandard("P 21/c"));
  EXPECT_EQ(0, cell.setStandardName("F m 3 m", 1));
  EXPECT_STREQ("P 1", cell.spgName_);
  EXPECT_EQ(1, cell.spgNumber_);
  EXPECT_EQ(1, cell.spgSetting_);
  EXPECT_EQ(1, cell.bravaisLatticeID_);
  // Older symbols name settings that the empty table lacks.
  EXPECT_EQ(0, cell.setSpgNameStandard("C m c a"));
  EXPECT_STREQ("P 1", cell.spgName_);
  char name[24] = "P m 3";
  EXPECT_EQ(-1, cell.getSpgNumberFromName(name, sizeof name));

  // The operators of the cell's own setting cannot be built.
  EXPECT_FALSE(cell.createSymmetryOP());
  EXPECT_TRUE(cell.symOp_.empty());
}

TEST(UnitCellWithoutTable, OperatorListGivesACustomCell) {
  UnitCell cell;
  ObjVector<MatrixD> ops;
  AddOp(ops, "x,y,z");
  AddOp(ops, "-y,x-y,z+1/3");
  AddOp(ops, "-x+y,-x,z+2/3");
  EXPECT_EQ(0, cell.setSpgFromSymmetryOP(ops));
  EXPECT_STREQ("Custom", cell.spgName_);
  EXPECT_EQ(0, cell.bravaisLatticeID_);
  ASSERT_TRUE(cell.createSymmetryOP());
  EXPECT_EQ(3u, cell.symOp_.size());
  EXPECT_EQ(3u, cell.rotations_.size());
  EXPECT_EQ(1, cell.latticeType_);
  EXPECT_EQ('P', cell.getLatticeLetter());
  // Without Wyckoff positions the grid still takes the operators'
  // translations, and the threefold axis asks for equal a and b divisions.
  int N[3];
  ASSERT_TRUE(cell.CalcGridNo(N, 1e10f));
  EXPECT_EQ(2, N[0]);
  EXPECT_EQ(2, N[1]);
  EXPECT_EQ(6, N[2]);
}

TEST(UnitCellWithoutTable, GridOfACellWithoutOperators) {
  UnitCell cell;
  cell.latticeParam_[0] = 10.0f;
  cell.latticeParam_[1] = 5.0f;
  cell.latticeParam_[2] = 3.0f;
  int N[3];
  ASSERT_TRUE(cell.CalcGridNo(N, 0.1f));
  EXPECT_EQ(100, N[0]);
  EXPECT_EQ(50, N[1]);
  EXPECT_EQ(30, N[2]);
  // Far too fine a grid for an int is refused, not overflowed.
  int M[3] = {1, 2, 3};
  cell.latticeParam_[0] = 1e30f;
  EXPECT_FALSE(cell.CalcGridNo(M, 1e-10f));
  EXPECT_EQ(1, M[0]);
}

}  // namespace
