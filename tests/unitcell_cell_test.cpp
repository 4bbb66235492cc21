// The unit cell without the space-group table: initial state, the Patterson
// symbol, operator text, the centring search and the cell volume.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/UnitCell.h"

namespace {

const double kPi = 3.141592653589793;

// The space group and flags of a new or re-initialized cell: P 1.
void ExpectStartSymmetry(const UnitCell& cell) {
  EXPECT_STREQ("P 1", cell.spgName_);
  EXPECT_EQ(1, cell.spgNumber_);
  EXPECT_EQ(1, cell.spgSetting_);
  EXPECT_EQ(1, cell.bravaisLatticeID_);
  EXPECT_EQ(1, cell.latticeType_);
  EXPECT_EQ(0, cell.centro_);
  EXPECT_EQ(0, cell.flags_);
}

TEST(UnitCellState, InitializeRestoresTheDocumentedStart) {
  UnitCell cell;
  {
    SCOPED_TRACE("new cell");
    ExpectStartSymmetry(cell);
  }
  EXPECT_EQ(0, cell.transform_.Compare(Matrix4D::E));
  EXPECT_TRUE(cell.symOp_.empty());

  std::strcpy(cell.spgName_, "F m -3 m");
  cell.spgNumber_ = 225;
  cell.spgSetting_ = 3;
  cell.bravaisLatticeID_ = 7;
  cell.latticeType_ = 4;
  cell.centro_ = 1;
  cell.flags_ = 0x20;
  for (int i = 0; i < 6; ++i) {
    cell.latticeParam_[i] = 7.5f;
    cell.latticeParamSu_[i] = 0.01f;
  }
  cell.symOp_.add(new Matrix4D);
  cell.Initialize();
  {
    SCOPED_TRACE("after Initialize");
    ExpectStartSymmetry(cell);
  }
  const float start[6] = {1, 1, 1, 90, 90, 90};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(start[i], cell.latticeParam_[i]);
    EXPECT_EQ(0.0f, cell.latticeParamSu_[i]);
  }
  // The operators are not part of what Initialize resets.
  EXPECT_EQ(1u, cell.symOp_.size());
}

TEST(UnitCellState, LatticeSystemCodes) {
  struct Case {
    int n, code;
  } cases[] = {{-3, 0}, {0, 0},   {1, 1},   {2, 1},   {3, 2},   {15, 2},  {16, 3},  {74, 3},
               {75, 4}, {142, 4}, {143, 5}, {145, 5}, {146, 8}, {147, 5}, {148, 8}, {155, 8},
               {160, 8}, {161, 8}, {162, 5}, {166, 8}, {167, 8}, {168, 6}, {194, 6}, {195, 7}, {230, 7}};
  UnitCell cell;
  for (const Case& c : cases) {
    cell.spgNumber_ = c.n;
    EXPECT_EQ(c.code, cell.getBravaisLatticeID()) << "group " << c.n;
  }
}

TEST(UnitCellPatterson, LaueSymbolByGroupAndName) {
  struct Case {
    const char* name;
    int n;
    const char* patterson;
  } cases[] = {
      {"P 1", 1, "P -1"},          {"P -1", 2, "P -1"},           {"P 21/c", 14, "P 2/m"},
      {"C 2/c", 15, "C 2/m"},      {"P 21 21 21", 19, "P m m m"}, {"F d d 2", 43, "F m m m"},
      {"I 41/a", 88, "I 4/m"},     {"P 4", 75, "P 4/m"},          {"I 41/a m d", 141, "I 4/m m m"},
      {"P 3", 143, "P -3"},        {"R 3", 146, "R -3"},          {"P 3 1 2", 149, "P -3 1 m"},
      {"P 3 2 1", 150, "P -3 m 1"}, {"P 31 2 1", 152, "P -3 m 1"}, {"P 3 m 1", 156, "P -3 m 1"},
      {"P 3 1 c", 159, "P -3 1 m"}, {"R 3 m", 160, "R -3 m"},      {"R -3 c", 167, "R -3 m"},
      {"P 61", 169, "P 6/m"},      {"P 63/m m c", 194, "P 6/m m m"}, {"P a -3", 205, "P m -3"},
      {"F d -3 m", 227, "F m -3 m"}, {"I a -3 d", 230, "I m -3 m"},
  };
  UnitCell cell;
  for (const Case& c : cases) {
    std::strcpy(cell.spgName_, c.name);
    cell.spgNumber_ = c.n;
    char out[16];
    std::memset(out, 'x', sizeof out);
    const int len = cell.getPattersonSymmetry(out);
    EXPECT_STREQ(c.patterson, out) << c.name;
    EXPECT_EQ(static_cast<int>(std::strlen(c.patterson)), len) << c.name;
  }
}

TEST(UnitCellPatterson, CustomCellIsNotCentred) {
  // A cell whose operators matched no setting is named "Custom": its 'C' is no
  // lattice letter, and a C-centred Patterson group would be a wrong one.
  UnitCell cell;
  std::strcpy(cell.spgName_, "Custom");
  cell.spgNumber_ = 15;
  cell.bravaisLatticeID_ = 0;
  EXPECT_EQ('P', cell.getLatticeLetter());
  char out[16];
  cell.getPattersonSymmetry(out);
  EXPECT_STREQ("P 2/m", out);
  cell.bravaisLatticeID_ = 2;
  std::strcpy(cell.spgName_, "C 2/c");
  EXPECT_EQ('C', cell.getLatticeLetter());
}

TEST(UnitCellText, OperatorInCoordinateNotation) {
  char text[] = "-Y,X-Y,Z+1/3";
  Matrix4D M;
  EXPECT_TRUE(UnitCell::convertXYZ2Matrix_Q4(text, M));
  const double want[4][4] = {{0, -1, 0, 0}, {1, -1, 0, 0}, {0, 0, 1, 1.0 / 3}, {0, 0, 0, 1}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(want[i][j], M(i, j)) << i << "," << j;
  EXPECT_STREQ("-y,x-y,z+1/3", text);

  char shortText[] = "x,y";
  EXPECT_FALSE(UnitCell::convertXYZ2Matrix_Q4(shortText, M));
}

TEST(UnitCellText, CellTransformationIsTransposed) {
  // a' = a - b, b' = a + b, c' = c with an origin shift: the coordinate
  // matrix is the transpose of the axis matrix; the shift stays a column.
  char text[] = "a-b,a+b,c;1/2,0,1/4";
  Matrix4D M;
  M(3, 0) = 7;  // the fourth row is not the text's to change
  UnitCell::convertABC2Matrix_P4(text, M);
  const double want[3][4] = {{1, 1, 0, 0.5}, {-1, 1, 0, 0}, {0, 0, 1, 0.25}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(want[i][j], M(i, j)) << i << "," << j;
  EXPECT_EQ(7.0, M(3, 0));
  EXPECT_EQ(1.0, M(3, 3));
}

// The pure translations of the sublattice: a cell with twice the volume of
// the primitive one has exactly one centring vector.
TEST(UnitCellCentring, FindsTheCentringOfADoubledCell) {
  Matrix4D A;
  const double R[3][3] = {{1, -1, 0}, {1, 1, 0}, {0, 0, 1}};
  A.Initialize(R);
  MatrixDD Ai(A, 'I');
  ObjVector<MatrixD> out;
  UnitCell::SearchCentering(A, Ai, out);
  ASSERT_EQ(1u, out.size());
  const MatrixD& c = *out[0];
  EXPECT_EQ(4, c.Dim(0));
  EXPECT_NEAR(0.5, c(0, 3), 1e-12);
  EXPECT_NEAR(0.5, c(1, 3), 1e-12);
  EXPECT_NEAR(0.0, c(2, 3), 1e-12);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(i == j ? 1.0 : 0.0, c(i, j), 1e-12);

  // The other direction maps integer vectors onto integer vectors: nothing.
  UnitCell::SearchCentering(Ai, A, out);
  EXPECT_TRUE(out.empty());

  // The two-list form gives both at once.
  ObjVector<MatrixD> out1, out2;
  UnitCell::SearchCentering(A, out1, out2);
  EXPECT_EQ(1u, out1.size());
  EXPECT_TRUE(out2.empty());
}

TEST(UnitCellCentring, FaceCentredCellHasThreeVectorsAndIdentityNone) {
  // The primitive cell of an F lattice: a' = (b + c)/2, ... Its inverse
  // carries the F cell's integer vectors to the three face centres.
  Matrix4D A;
  const double R[3][3] = {{0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
  A.Initialize(R);
  MatrixDD Ai(A, 'I');
  ObjVector<MatrixD> out;
  UnitCell::SearchCentering(Ai, A, out);
  EXPECT_EQ(3u, out.size());
  for (std::size_t k = 0; k < out.size(); ++k) {
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
      const double t = (*out[k])(i, 3);
      EXPECT_TRUE(std::fabs(t) < 1e-12 || std::fabs(t - 0.5) < 1e-12) << t;
      sum += t;
    }
    EXPECT_NEAR(1.0, sum, 1e-12);  // (0, 1/2, 1/2) and its permutations
  }
  Matrix4D E;
  UnitCell::SearchCentering(E, E, out);
  EXPECT_TRUE(out.empty());
}

TEST(UnitCellCentring, AbsurdTransformationStaysBounded) {
  Matrix4D A;
  const double R[3][3] = {{1e12, 0, 0}, {0, NAN, 0}, {0, 0, 1}};
  A.Initialize(R);
  Matrix4D B;
  ObjVector<MatrixD> out;
  UnitCell::SearchCentering(A, B, out);  // must return, whatever it finds
  SUCCEED();
}

// The volume of the orthogonalisation matrix that the readers build equals
// the closed form abc sqrt(1 - cos^2 a - cos^2 b - cos^2 g + 2 cos a cos b cos g).
TEST(UnitCellVolume, DeterminantEqualsClosedForm) {
  struct Case {
    float p[6];
  } cases[] = {
      {{5, 5, 5, 90, 90, 90}},          {{3, 3, 5, 90, 90, 120}},     {{5.43f, 5.43f, 5.43f, 90, 90, 90}},
      {{7.1f, 8.2f, 9.3f, 90, 101.5f, 90}}, {{6, 7, 8, 72.5f, 85.25f, 100.75f}}, {{4.5f, 4.5f, 4.5f, 65, 65, 65}},
  };
  for (const Case& c : cases) {
    UnitCell cell;
    for (int i = 0; i < 6; ++i) cell.latticeParam_[i] = c.p[i];
    ASSERT_TRUE(cell.ortho_.SetC2Ortho(cell.latticeParam_));
    cell.orthoInv_.Initialize(cell.ortho_.Data(), 3, 3, 3, 'I', 1.0);
    const double a = c.p[0], b = c.p[1], cc = c.p[2];
    const double ca = std::cos(c.p[3] * kPi / 180), cb = std::cos(c.p[4] * kPi / 180),
                 cg = std::cos(c.p[5] * kPi / 180);
    const double v = a * b * cc * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
    EXPECT_NEAR(v, cell.ortho_.Determinant(), 1e-9 * v) << c.p[0] << " " << c.p[3];
    EXPECT_NEAR(1.0 / v, cell.orthoInv_.Determinant(), 1e-9 / v);
  }
}

}  // namespace
