// The legacy row-major 3x3 matrix: products and inverse against direct
// arithmetic, the Jacobi eigen-decomposition against LAPACK's symmetric
// eigen-solver, and the cell conversions against the metric tensor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "base/MatrixD.h"
#include "core/Matrix3d_old.h"
#include "core/Matrix4D.h"

namespace {

const double kPi = 3.141592653589793;

using Rows = double[3][3];

double At(const Matrix3d_old& M, int i, int j) { return M.m[3 * i + j]; }

// A random matrix with elements in [-1, 1].
void Random(std::mt19937& gen, Rows& P) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (auto& row : P)
    for (double& e : row) e = u(gen);
}

void RandomSymmetric(std::mt19937& gen, Rows& P) {
  Random(gen, P);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < i; ++j) P[i][j] = P[j][i];
}

// All eigenvalues of a symmetric matrix, ascending, from LAPACK.
std::vector<double> LapackEigenvalues(const Rows& P) {
  MatrixDD S(3, 3), Z(3, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) S(i, j) = P[i][j];
  double w[3];
  SolverData sd;
  sd.CreateForSYEVR(S);
  S.SYEVR(0.0, w, Z, sd);
  EXPECT_EQ(0, sd.info_);
  return {w[0], w[1], w[2]};
}

double Norm(const Rows& P) {
  double s = 0.0;
  for (const auto& row : P)
    for (double e : row) s += e * e;
  return std::sqrt(s);
}

// Diagonalises P and checks, against the original matrix: A v = lambda v
// for every column of V, V^T V = I, and the eigenvalues against LAPACK. The
// rotations stop once every off-diagonal element is below 1e-5 of the size
// (Frobenius norm) of the matrix, which bounds both errors by about
// sqrt(2) 1e-5 of that size.
void ExpectEigenDecomposition(const Rows& P) {
  const double tol = 2e-5;
  Matrix3d_old A(P), V;
  A.Diagonalize(V);
  const double size = Norm(P);
  std::vector<double> lambda = {At(A, 0, 0), At(A, 1, 1), At(A, 2, 2)};
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 3; ++i) {
      double Av = 0.0;
      for (int j = 0; j < 3; ++j) Av += P[i][j] * At(V, j, k);
      EXPECT_NEAR(lambda[k] * At(V, i, k), Av, tol * size) << "column " << k << ", row " << i;
    }
    for (int l = 0; l < 3; ++l) {
      double dot = 0.0;
      for (int i = 0; i < 3; ++i) dot += At(V, i, k) * At(V, i, l);
      EXPECT_NEAR(k == l ? 1.0 : 0.0, dot, 1e-12) << "columns " << k << ", " << l;
    }
  }
  std::sort(lambda.begin(), lambda.end());
  const std::vector<double> expect = LapackEigenvalues(P);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(expect[k], lambda[k], tol * size) << "eigenvalue " << k;
}

TEST(Matrix3dOld, IdentityAndInitialisation) {
  Matrix3d_old a;
  for (int k = 0; k < 9; ++k) EXPECT_EQ(Matrix3d_old::E[k], a.m[k]);
  EXPECT_EQ(1.0, a.Determinant());

  // The rotation part of a 4x4 operator, without its translation.
  const double op[16] = {0, 1, 0, 0, -1, -1, 0, 0, 0, 0, 1, 0, 0.5, 0.25, 0.75, 1};
  const Matrix4D W(op);
  a.Initialize(W.m);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(W(i, j), At(a, i, j));
  a.Initialize();
  for (int k = 0; k < 9; ++k) EXPECT_EQ(Matrix3d_old::E[k], a.m[k]);
}

TEST(Matrix3dOld, ProductsDeterminantAndInverse) {
  std::mt19937 gen(7);
  for (int trial = 0; trial < 20; ++trial) {
    Rows P, Q;
    Random(gen, P);
    Random(gen, Q);
    Matrix3d_old left(P), right(P), t(P);
    left.Mult(Q);    // Q P
    right.MultR(Q);  // P Q
    t.Transpose();
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double qp = 0.0, pq = 0.0;
        for (int k = 0; k < 3; ++k) {
          qp += Q[i][k] * P[k][j];
          pq += P[i][k] * Q[k][j];
        }
        EXPECT_NEAR(qp, At(left, i, j), 1e-15);
        EXPECT_NEAR(pq, At(right, i, j), 1e-15);
        EXPECT_EQ(P[j][i], At(t, i, j));
      }

    // The determinant by the rule of Sarrus.
    const double sarrus = P[0][0] * P[1][1] * P[2][2] + P[0][1] * P[1][2] * P[2][0] + P[0][2] * P[1][0] * P[2][1] -
                          P[0][2] * P[1][1] * P[2][0] - P[0][0] * P[1][2] * P[2][1] - P[0][1] * P[1][0] * P[2][2];
    Matrix3d_old a(P);
    EXPECT_NEAR(sarrus, a.Determinant(), 1e-15);

    // P P^-1 = I.
    a.Inverse();
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double s = 0.0;
        for (int k = 0; k < 3; ++k) s += P[i][k] * At(a, k, j);
        EXPECT_NEAR(i == j ? 1.0 : 0.0, s, 1e-10 / std::fabs(sarrus));
      }
  }
  Matrix3d_old s;
  s *= -2.5;
  for (int k = 0; k < 9; ++k) EXPECT_EQ(-2.5 * Matrix3d_old::E[k], s.m[k]);
}

TEST(Matrix3dOld, Transform) {
  const Rows P = {{1, 2, 3}, {-1, 0.5, 4}, {0, -2, 1}};
  const Matrix3d_old a(P);
  const double in[3] = {0.5, -1, 2};
  const double expect[3] = {4.5, 7, 4};
  double out[3];
  a.Transform(in, out);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(expect[i], out[i]);
  double v[3] = {0.5, -1, 2};
  a.Transform(v);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(expect[i], v[i]);
  const float fin[3] = {0.1f, 0.2f, 0.3f};
  float fout[3], fv[3] = {0.1f, 0.2f, 0.3f};
  a.Transform(fin, fout);
  a.Transform(fv);
  for (int i = 0; i < 3; ++i) {
    const double d = (P[i][0] * double(fin[0]) + P[i][1] * double(fin[1])) + P[i][2] * double(fin[2]);
    EXPECT_EQ(static_cast<float>(d), fout[i]);
    EXPECT_EQ(static_cast<float>(d), fv[i]);
  }
}

TEST(Matrix3dOld, DiagonalizeOneRotation) {
  const Rows P = {{2, 1, 0}, {1, 2, 0}, {0, 0, 5}};
  Matrix3d_old A(P), V;
  EXPECT_EQ(&A, &A.Diagonalize(V));
  EXPECT_NEAR(3.0, At(A, 0, 0), 1e-15);
  EXPECT_NEAR(1.0, At(A, 1, 1), 1e-15);
  EXPECT_EQ(5.0, At(A, 2, 2));
  const double h = std::sqrt(0.5);
  const double columns[3][3] = {{h, h, 0}, {-h, h, 0}, {0, 0, 1}};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(columns[k][i], At(V, i, k), 1e-15);
}

TEST(Matrix3dOld, DiagonalizeRandomSymmetricMatrices) {
  const Rows P = {{4, 1, 2}, {1, 3, 0.5}, {2, 0.5, 1}};
  ExpectEigenDecomposition(P);
  std::mt19937 gen(3);
  for (int trial = 0; trial < 100; ++trial) {
    Rows R;
    RandomSymmetric(gen, R);
    ExpectEigenDecomposition(R);
  }
}

TEST(Matrix3dOld, DiagonalizeKeepsNoSharedState) {
  // Decompositions on several threads at once give exactly the results of
  // one thread: no call sees another call's rotation.
  const int count = 4000;
  std::mt19937 gen(5);
  std::vector<Matrix3d_old> serial(count), parallel(count), vs(count), vp(count);
  for (int i = 0; i < count; ++i) {
    Rows R;
    RandomSymmetric(gen, R);
    serial[i].Initialize(R);
    parallel[i].Initialize(R);
    serial[i].Diagonalize(vs[i]);
  }
#pragma omp parallel for num_threads(4) schedule(static, 1)
  for (int i = 0; i < count; ++i) parallel[i].Diagonalize(vp[i]);
  for (int i = 0; i < count; ++i)
    for (int k = 0; k < 9; ++k) {
      ASSERT_EQ(serial[i].m[k], parallel[i].m[k]) << "matrix " << i;
      ASSERT_EQ(vs[i].m[k], vp[i].m[k]) << "matrix " << i;
    }
}

TEST(Matrix3dOld, DiagonalizeDegenerateMatrices) {
  // Q diag(2, 2, 5) Q^T with a rotation Q: a double eigenvalue, so any
  // orthonormal pair of its plane is an answer.
  Matrix4D q;
  q.Rotate(0.7, 1.0 / std::sqrt(3.0), 1.0 / std::sqrt(3.0), 1.0 / std::sqrt(3.0));
  const double d[3] = {2, 2, 5};
  Rows P;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      P[i][j] = 0.0;
      for (int k = 0; k < 3; ++k) P[i][j] += q(i, k) * d[k] * q(j, k);
    }
  ExpectEigenDecomposition(P);

  // Already diagonal, with all eigenvalues equal, and zero: V stays I.
  for (double s : {3.0, 0.0}) {
    const Rows D = {{s, 0, 0}, {0, s, 0}, {0, 0, s}};
    Matrix3d_old A(D), V;
    V *= 7.0;
    A.Diagonalize(V);
    for (int k = 0; k < 9; ++k) {
      EXPECT_EQ(s * Matrix3d_old::E[k], A.m[k]);
      EXPECT_EQ(Matrix3d_old::E[k], V.m[k]);
    }
  }
}

TEST(Matrix3dOld, DiagonalizeDoesNotDependOnTheUnits) {
  // The same matrix in small and in large numbers gives the same vectors:
  // the convergence test is relative to the size of the matrix.
  const Rows P = {{4, 1, 2}, {1, 3, 0.5}, {2, 0.5, 1}};
  for (double scale : {1e-9, 1e-3, 1e4, 1e9}) {
    SCOPED_TRACE(scale);
    Rows S;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) S[i][j] = scale * P[i][j];
    ExpectEigenDecomposition(S);
  }
}

TEST(Matrix3dOld, DiagonalizeRefusesWhatItCannotDecompose) {
  // Not symmetric: nothing changes, V keeps its values.
  const Rows P = {{2, 1, 0}, {1.1, 2, 0}, {0, 0, 5}};
  Matrix3d_old A(P), V;
  V *= 3.0;
  A.Diagonalize(V);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(P[i][j], At(A, i, j));
  for (int k = 0; k < 9; ++k) EXPECT_EQ(3.0 * Matrix3d_old::E[k], V.m[k]);

  // Values that are not finite end the rotations instead of looping.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    const Rows B = {{bad, 1, 0.5}, {1, 2, 0.25}, {0.5, 0.25, 3}};
    Matrix3d_old M(B), W;
    M.Diagonalize(W);
    SUCCEED();
  }
}

TEST(Matrix3dOld, CellConversions) {
  // Cubic cell of edge 5: the reciprocal axes are 0.2 along the axes.
  const float cubic[6] = {5, 5, 5, 90, 90, 90};
  double R[3][3];
  Matrix3d_old::SetR_to_XYZ(R, cubic);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(i == j ? 0.2 : 0.0, R[i][j], 1e-16);

  // A triclinic cell: the columns of C are the axes, so C^T C is the metric
  // tensor; the columns of R are the reciprocal axes, so C^T R = I; and the
  // cell comes back from C.
  const float cell[6] = {5.2f, 7.9f, 11.3f, 81.5f, 102.25f, 95.0f};
  double C[3][3];
  Matrix3d_old::SetC_to_XYZ(C, cell);
  Matrix3d_old::SetR_to_XYZ(R, cell);
  const double len[3] = {cell[0], cell[1], cell[2]};
  auto cosd = [](float deg) { return std::cos(double(deg) * kPi / 180.0); };
  const double cosines[3][3] = {{1, cosd(cell[5]), cosd(cell[4])},
                                {cosd(cell[5]), 1, cosd(cell[3])},
                                {cosd(cell[4]), cosd(cell[3]), 1}};
  EXPECT_EQ(0.0, C[1][0]);
  EXPECT_EQ(0.0, C[2][0]);
  EXPECT_EQ(0.0, C[2][1]);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double g = 0.0, cr = 0.0;
      for (int k = 0; k < 3; ++k) {
        g += C[k][i] * C[k][j];
        cr += C[k][i] * R[k][j];
      }
      EXPECT_NEAR(len[i] * len[j] * cosines[i][j], g, 1e-12);
      EXPECT_NEAR(i == j ? 1.0 : 0.0, cr, 1e-14);
    }
  float back[6];
  Matrix3d_old::Matrix2Cell(C, back);
  for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(cell[k], back[k]) << k;
}

}  // namespace
