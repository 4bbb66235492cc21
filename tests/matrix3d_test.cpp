// The cell matrix: orthogonalisation against closed forms, the way back to
// cell parameters, and copy semantics.
#include <gtest/gtest.h>

#include <cmath>

#include "core/Matrix3D.h"
#include "core/Matrix4D.h"

namespace {

const double kPi = 3.141592653589793;

double Cosd(double deg) { return std::cos(deg * kPi / 180.0); }

TEST(Matrix3D, DefaultIsIdentity) {
  Matrix3D m;
  EXPECT_TRUE(m.IsIdentityMatrix());
  EXPECT_EQ(m.m, m.Data());
  EXPECT_EQ(3, m.Ld());
}

TEST(Matrix3D, CubicCell) {
  Matrix3D m;
  const float cell[6] = {5, 5, 5, 90, 90, 90};
  EXPECT_TRUE(m.SetC2Ortho(cell));
  const double offDiagonal = 5.0 * std::cos(kPi / 2);  // not exactly 0 in double precision
  EXPECT_NEAR(3.06e-16, offDiagonal, 1e-18);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(5.0, m(i, i));
  EXPECT_EQ(0.0, m(1, 0));
  EXPECT_EQ(0.0, m(2, 0));
  EXPECT_EQ(0.0, m(2, 1));
  EXPECT_DOUBLE_EQ(offDiagonal, m(0, 1));
  EXPECT_DOUBLE_EQ(offDiagonal, m(0, 2));
  EXPECT_DOUBLE_EQ(offDiagonal, m(1, 2));
}

TEST(Matrix3D, HexagonalCell) {
  Matrix3D m;
  const float cell[6] = {3, 3, 5, 90, 90, 120};
  EXPECT_TRUE(m.SetC2Ortho(cell));
  EXPECT_NEAR(3.0, m(0, 0), 1e-15);
  EXPECT_NEAR(-1.5, m(0, 1), 1e-14);
  EXPECT_NEAR(1.5 * std::sqrt(3.0), m(1, 1), 1e-14);
  EXPECT_NEAR(5.0, m(2, 2), 1e-14);
  EXPECT_NEAR(0.0, m(0, 2), 1e-14);
  EXPECT_NEAR(0.0, m(1, 2), 1e-14);
}

// For any cell the determinant is the cell volume
// abc sqrt(1 - cos^2 a - cos^2 b - cos^2 g + 2 cos a cos b cos g), the columns
// have the lengths a, b, c and enclose the cell angles.
TEST(Matrix3D, VolumeLengthsAndAnglesOfTriclinicCells) {
  const float cells[][6] = {
      {5.1f, 6.2f, 7.3f, 80.0f, 95.0f, 105.0f},
      {10.0f, 10.0f, 10.0f, 60.0f, 60.0f, 60.0f},  // primitive cell of an fcc lattice
      {4.9134f, 4.9134f, 5.4052f, 90.0f, 90.0f, 120.0f},
      {7.0f, 8.0f, 9.0f, 90.0f, 110.0f, 90.0f},
      {3.0f, 4.0f, 12.0f, 120.0f, 110.0f, 65.0f},
  };
  for (const auto& cell : cells) {
    Matrix3D m;
    EXPECT_TRUE(m.SetC2Ortho(cell));
    const double a = cell[0], b = cell[1], c = cell[2];
    const double ca = Cosd(cell[3]), cb = Cosd(cell[4]), cg = Cosd(cell[5]);
    const double volume = a * b * c * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
    int info = -1;
    EXPECT_NEAR(volume, m.Determinant(&info), 1e-12 * volume);
    EXPECT_EQ(0, info);
    double len[3], dot[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        dot[i][j] = 0.0;
        for (int k = 0; k < 3; ++k) dot[i][j] += m(k, i) * m(k, j);
      }
    for (int i = 0; i < 3; ++i) len[i] = std::sqrt(dot[i][i]);
    EXPECT_NEAR(a, len[0], 1e-12);
    EXPECT_NEAR(b, len[1], 1e-12);
    EXPECT_NEAR(c, len[2], 1e-12);
    EXPECT_NEAR(ca, dot[1][2] / (len[1] * len[2]), 1e-13);
    EXPECT_NEAR(cb, dot[0][2] / (len[0] * len[2]), 1e-13);
    EXPECT_NEAR(cg, dot[0][1] / (len[0] * len[1]), 1e-13);

    float back[6];
    m.Matrix2Cell(back);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(cell[k], back[k], 4e-6 * std::fabs(cell[k])) << k;

    // The inverse used for reciprocal lengths: B B^-1 = 1.
    Matrix3D inv(m, 'I', &info);
    EXPECT_EQ(0, info);
    Matrix3D product;
    product.GeMM(m, inv, 'N', 'N', 1.0, 0.0);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(i == j ? 1.0 : 0.0, product(i, j), 1e-14);
  }
}

TEST(Matrix3D, ParametersThatDescribeNoCell) {
  const float bad[][6] = {
      {5, 5, 5, 60, 60, 170},  // the angles close no cell
      {5, 5, 5, 90, 90, 180},  // sin(gamma) = 0
      {5, 5, 5, 90, 90, 0},
      {0, 5, 5, 90, 90, 90},  // no length
      {5, -5, 5, 90, 90, 90},
  };
  for (const auto& cell : bad) {
    Matrix3D m;
    EXPECT_FALSE(m.SetC2Ortho(cell)) << cell[0] << " " << cell[1] << " " << cell[5];
  }
  // A degenerate (flat) cell gives a zero volume, and its inverse reports it.
  Matrix3D flat;
  const float flatCell[6] = {5, 5, 5, 90, 90, 90};
  flat.SetC2Ortho(flatCell);
  flat(2, 2) = 0.0;
  int info = 0;
  Matrix3D inv(flat, 'I', &info);
  EXPECT_GT(info, 0);
}

TEST(Matrix3D, ProductsWithPlainArrays) {
  const double v[9] = {1, 4, 7, 2, 5, 8, 3, 6, 10};  // rows (1 2 3), (4 5 6), (7 8 10)
  const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const double swap[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
  Matrix3D m(v, 'N');
  m.Mult(identity);
  EXPECT_TRUE(m.IsEqualTo(Matrix3D(v, 'N')));
  m.Mult(swap);
  const double rowsSwapped[3][3] = {{4, 5, 6}, {1, 2, 3}, {7, 8, 10}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(rowsSwapped[i][j], m(i, j));
  Matrix3D n(v, 'N');
  n.MultR(swap);
  const double colsSwapped[3][3] = {{2, 1, 3}, {5, 4, 6}, {8, 7, 10}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(colsSwapped[i][j], n(i, j));
  // A general product against the brute-force sum.
  const double P[3][3] = {{2, -1, 0}, {0.5, 3, 1}, {1, 1, 1}};
  Matrix3D r(v, 'N');
  r.MultR(P);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s += v[i + 3 * k] * P[k][j];
      EXPECT_DOUBLE_EQ(s, r(i, j));
    }
}

TEST(Matrix3D, ConstructionModes) {
  const double v[9] = {1, 4, 7, 2, 5, 8, 3, 6, 10};
  Matrix3D t(v, 'T');
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(v[j + 3 * i], t(i, j));
  // From an operator: its rotation part, transposed.
  const double w[16] = {0, 1, 0, 0, -1, -1, 0, 0, 0, 0, 1, 0, 0.5, 0.5, 0.5, 1};
  Matrix4D op(w);
  Matrix3D rt(op, 'T');
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(op(j, i), rt(i, j));
  // The inverse of an integer matrix with known inverse.
  const double u[9] = {1, 0, 5, 2, 1, 6, 3, 4, 0};  // rows (1 2 3), (0 1 4), (5 6 0)
  Matrix3D inv(u, 'I');
  const double expect[3][3] = {{-24, 18, 5}, {20, -15, -4}, {-5, 4, 1}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(expect[i][j], inv(i, j), 1e-12);
}

TEST(Matrix3DCopy, CopiesOwnTheirValues) {
  const float cell[6] = {5.1f, 6.2f, 7.3f, 80.0f, 95.0f, 105.0f};
  Matrix3D a;
  a.SetC2Ortho(cell);
  a.refcount_ = 3;
  Matrix3D b(a);
  EXPECT_EQ(b.m, b.Data());
  EXPECT_EQ(0, b.refcount_);
  EXPECT_TRUE(b.IsEqualTo(a));
  b(0, 0) = 0.0;
  EXPECT_NE(0.0, a(0, 0));

  Matrix3D c;
  c = a;
  EXPECT_EQ(c.m, c.Data());
  EXPECT_TRUE(c.IsEqualTo(a));
  EXPECT_EQ(0, c.refcount_);

  Matrix3D* clone = a.Clone(0);
  EXPECT_EQ(clone->m, clone->Data());
  EXPECT_TRUE(clone->IsEqualTo(a));
  EXPECT_EQ(0, clone->refcount_);
  delete clone;
}

}  // namespace
