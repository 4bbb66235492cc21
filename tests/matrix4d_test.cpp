// Augmented 4x4 symmetry operators.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "assert_message.h"
#include "core/Matrix4D.h"

namespace {

// Exercises a 4x4 operator stored as 16 column-major doubles: rotation in the upper-left 3x3
// block, translation in elements 12 to 14, a sign in element 15. Results are compared with sums
// formed from the plain array kW by At and Multiply, so the reference does not pass through the
// class's own products. Exact equality is asked where the arithmetic is exact or repeated in the
// same order, a tolerance where trigonometry or normalisation rounds. The last tests cover
// ownership of the 16 values, sharing through reference counts, and the assertions that end the
// process.
ThreadsafeDeathTests threadsafe;

// Element (i, j) of a column-major 16-value array.
double At(const double* v, int i, int j) { return v[i + 4 * j]; }

// C must not overlap A or B, because it is filled while both are still being read. For kW times
// kW, element (0, 3) is row (0, 0, 1, 0.5) times column (0.5, 0.25, 0.75, 1), which is 1.25.
void Multiply(const double* A, const double* B, double* C) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0.0;
      for (int k = 0; k < 4; ++k) s += At(A, i, k) * At(B, k, j);
      C[i + 4 * j] = s;
    }
}

// A general operator: 3-fold about [111] with a translation.
const double kW[16] = {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0.5, 0.25, 0.75, 1};

TEST(Matrix4D, DefaultIsIdentity) {
  Matrix4D a;
  for (int k = 0; k < 16; ++k) EXPECT_EQ(Matrix4D::E[k], a.m[k]);
  EXPECT_EQ(0, a.Compare(Matrix4D::E));
  // Compares addresses, not values: the view inherited from the base must point at the object's
  // own array.
  EXPECT_EQ(a.m, a.Data());
  EXPECT_EQ(4, a.Dim(0));
  EXPECT_EQ(4, a.Dim(1));
  EXPECT_EQ(4, a.Ld());
}

// The result is a class of difference, not an order: 0 for equal, 1 when just the last column
// differs, 2 when one of the first three columns does.
TEST(Matrix4D, CompareClassifiesDifferences) {
  struct Case {
    const char* name;
    int k;  // element changed
    double value;
    int result;
  };
  // Index k counts down the columns, so 5 is element (1, 1), 3 is (3, 0) and 12 is (0, 3). The NaN
  // rows matter because a test of the form "difference >= 1e-6" is false for NaN and would call
  // the operators equal.
  const Case cases[] = {
      {"translation", 12, 0.5, 1},
      {"time reversal", 15, -1.0, 1},
      {"rotation", 5, -1.0, 2},
      {"row 3 of the rotation columns", 3, 1.0, 2},
      {"exactly 1e-6 counts", 13, 1e-6, 1},
      {"just below 1e-6 does not", 13, 0.9e-6, 0},
      {"NaN in the rotation", 0, std::nan(""), 2},
      {"NaN in the translation", 14, std::nan(""), 1},
  };
  for (const Case& c : cases) {
    Matrix4D op;
    op.m[c.k] = c.value;
    EXPECT_EQ(c.result, op.Compare(Matrix4D::E)) << c.name;
  }
  // With both parts changed the rotation takes precedence, so the answer is 2 and not 1.
  Matrix4D both;
  both.m[5] = -1.0;
  both.m[12] = 0.5;
  EXPECT_EQ(2, both.Compare(Matrix4D::E));
}

TEST(Matrix4D, InitializeFromRowMajorRotation) {
  // Starting from kW makes leftovers visible: the translation 0.5, 0.25, 0.75 has to be replaced
  // by zeros when a bare 3x3 rotation is loaded.
  Matrix4D op(kW);
  const double R[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}};
  op.Initialize(R);
  const double expect[16] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(expect[k], op.m[k]) << k;
  op.Initialize(kW);
  EXPECT_EQ(0, op.Compare(kW));
  op.Initialize();
  EXPECT_EQ(0, op.Compare(Matrix4D::E));
  // The view's own modes still work: the transposed copy of the operator.
  Matrix4D source(kW);
  // The qualified call selects the base class's Initialize even though the derived class has
  // functions of that name.
  op.MatrixD::Initialize(source.m, 4, 4, 4, 'T', 1.0);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(At(kW, j, i), op(i, j));
}

TEST(Matrix4D, ProductsAgainstBruteForce) {
  const double O[16] = {1, 2, 0, 0, -1, 0, 3, 0, 0, 1, 1, 0, 0.25, -0.5, 2, 1};
  double expect[16];

  // Mult puts its argument on the left and MultR on the right. The two orders differ here: element
  // 12 is 0.5 for O kW and 2.5 for kW O, so an exchanged order cannot pass.
  Matrix4D left(kW);
  left.Mult(O);
  Multiply(O, kW, expect);
  for (int k = 0; k < 16; ++k) EXPECT_DOUBLE_EQ(expect[k], left.m[k]);

  Matrix4D right(kW);
  right.MultR(O);
  Multiply(kW, O, expect);
  for (int k = 0; k < 16; ++k) EXPECT_DOUBLE_EQ(expect[k], right.m[k]);

  // Given the matrix's own values both give its square.
  Multiply(kW, kW, expect);
  // The argument is the receiver's own storage, so the product must be complete before the first
  // element is overwritten.
  Matrix4D sq1(kW), sq2(kW);
  sq1.Mult(sq1.m);
  sq2.MultR(sq2.m);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(expect[k], sq1.m[k]);
    EXPECT_EQ(expect[k], sq2.m[k]);
  }
}

TEST(Matrix4D, ScaleAndTranslate) {
  Matrix4D op(kW);
  // Scaling multiplies from the left, so the translation is scaled with its row: (0.5, 0.25, 0.75)
  // becomes (1, 0.75, -0.75), while row 3 stays.
  op.Scale(2.0, 3.0, -1.0);
  const double factor[3] = {2.0, 3.0, -1.0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(factor[i] * At(kW, i, j), op(i, j));
  for (int j = 0; j < 4; ++j) EXPECT_EQ(At(kW, 3, j), op(3, j));

  struct Case {
    double s;
  };
  for (const Case& c : {Case{1.0}, Case{-1.0}}) {
    Matrix4D t(kW);
    // The shift is weighted by row 3. With -1 in the corner, a shift of 0.125 turns 0.5 into 0.375
    // instead of 0.625.
    t.m[15] = c.s;
    t.Translate(0.125, -0.25, 1.0);
    EXPECT_EQ(0.5 + c.s * 0.125, t(0, 3));
    EXPECT_EQ(0.25 - c.s * 0.25, t(1, 3));
    EXPECT_EQ(0.75 + c.s * 1.0, t(2, 3));
    // Only the translation moves: the rotation and row 3 stay.
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        if (i == 3 || j < 3) {
          EXPECT_EQ(i == 3 && j == 3 ? c.s : At(kW, i, j), t(i, j)) << i << "," << j;
        }
      }
    }
  }

  // With a general row 3 every row i < 3 gains (a, b, c)_i times row 3: the
  // product T W against a direct multiplication.
  double general[16];
  // These values are multiples of 1/2 and the shifts multiples of 1/8, so the sums are exact and
  // can be compared with EXPECT_EQ. Element (0, 0) goes from -3 to -3 + 0.125 * -1.5 = -3.1875.
  for (int k = 0; k < 16; ++k) general[k] = 0.5 * k - 3.0 + (k % 3);
  const double T[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.125, -0.25, 1.0, 1};
  double expect[16];
  Multiply(T, general, expect);
  Matrix4D g(general);
  g.Translate(0.125, -0.25, 1.0);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(expect[k], g.m[k]) << k;
}

TEST(Matrix4D, RotationsAreOrthogonalWithDeterminantOne) {
  std::mt19937 gen(4);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  for (int trial = 0; trial < 20; ++trial) {
    double x = dist(gen), y = dist(gen), z = dist(gen);
    const double n = std::sqrt(x * x + y * y + z * z);
    // Rotate takes the axis as given, so without this division the matrix would not be orthogonal.
    x /= n, y /= n, z /= n;
    const double theta = 3.0 * dist(gen);
    Matrix4D q;
    q.Rotate(theta, x, y, z);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        double dot = 0.0;
        // Running over four rows and columns also proves that the translation is zero and the
        // corner is 1 or -1.
        for (int k = 0; k < 4; ++k) dot += q(i, k) * q(j, k);
        EXPECT_NEAR(i == j ? 1.0 : 0.0, dot, 1e-14);
      }
    // Orthogonality alone would admit a reflection; the determinant rules it out.
    EXPECT_NEAR(1.0, q.Determinant(), 1e-14);
    // The axis is fixed and the angle between a perpendicular vector and its
    // image is theta.
    const float axis[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    float image[3];
    q.Transform(axis, image);
    // The axis was rounded to float, hence a much wider tolerance than for the matrix itself.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(axis[i], image[i], 1e-6);
    // Perpendicular to the axis because x y - y x = 0. Its third component is zero, so column 2 of
    // q and the third term of the dot product can be left out.
    double u[3] = {y, -x, 0.0};
    const double un = std::hypot(u[0], u[1]);
    double qu[3];
    for (int i = 0; i < 3; ++i) qu[i] = (q(i, 0) * u[0] + q(i, 1) * u[1]) / un;
    EXPECT_NEAR(std::cos(theta), (qu[0] * u[0] + qu[1] * u[1]) / un, 1e-13);
  }
}

TEST(Matrix4D, AxisFormsAndUnnormalisedAxis) {
  const double theta = 0.7;
  Matrix4D x, y, z, gx, gy, gz;
  x.RotateX(theta), gx.Rotate(theta, 1, 0, 0);
  y.RotateY(theta), gy.Rotate(theta, 0, 1, 0);
  z.RotateZ(theta), gz.Rotate(theta, 0, 0, 1);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(gx.m[k], x.m[k]);
    EXPECT_EQ(gy.m[k], y.m[k]);
    EXPECT_EQ(gz.m[k], z.m[k]);
  }
  const double c = std::cos(theta);
  // The sum is formed in the same order as the expected matrix element, since (1 - c) + c need not
  // round to exactly 1.
  EXPECT_EQ((1.0 - c) + c, z(2, 2));

  Matrix4D rz;
  // Fixes the sense of rotation: a positive quarter turn about z carries x onto +y.
  rz.RotateZ(M_PI / 2);
  const float in[3] = {1.0f, 0.0f, 0.0f};
  float out[3];
  rz.Transform(in, out);
  EXPECT_NEAR(0.0f, out[0], 1e-7f);
  EXPECT_NEAR(1.0f, out[1], 1e-7f);
  EXPECT_NEAR(0.0f, out[2], 1e-7f);

  Matrix4D doubled;
  // An axis of length 2 enters squared: element (0, 0) is 4 (1 - c) + c, about 1.705 for 0.7
  // radians.
  doubled.Rotate(theta, 2, 0, 0);
  EXPECT_NEAR(4.0 * (1.0 - c) + c, doubled(0, 0), 1e-15);
  EXPECT_GT(std::fabs(doubled.Determinant() - 1.0), 1e-3);  // not a pure rotation
}

TEST(Matrix4D, TransformInDoublePrecision) {
  Matrix4D op(kW);
  op.m[1] = 0.1;  // something that rounds
  const float in[3] = {0.3f, -1.7f, 2.25f};
  float out[3];
  op.Transform(in, out);
  for (int i = 0; i < 3; ++i) {
    // The order of additions is part of the check: translation right after the first product,
    // everything in double, one rounding to float at the end.
    const double expect =
        ((op(i, 0) * double(in[0]) + op(i, 3)) + op(i, 1) * double(in[1])) + op(i, 2) * double(in[2]);
    EXPECT_EQ(static_cast<float>(expect), out[i]);
  }
  float v[3] = {in[0], in[1], in[2]};
  // All three sums must use the old vector. Had v[0] already become 2.75, row 1 would give 0.525
  // instead of 0.28.
  op.Transform(v);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], v[i]);
}

// Rows of the rotation part.
void ExpectRotationRows(const Matrix4D& op, const double rows[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(rows[i][j], op(i, j), 1e-15) << i << "," << j;
  // The callers start from kW, so this also shows that its translation was cleared.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(0.0, op(i, 3));
  EXPECT_EQ(1.0, op(3, 3));
}

TEST(Matrix4D, OrientationMatrixCases) {
  double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  MatrixD I(id, 3, 3, 3);
  struct Case {
    const char* name;
    double p[3], q[3];
    double rows[3][3];
  };
  // Direction p is turned onto z and q fixes the turn about z. Parallel directions leave that turn
  // open, and the expected rows pin the choice made; a zero p yields the identity.
  const Case cases[] = {
      {"already aligned", {0, 0, 1}, {0, 1, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
      {"parallel", {1, 0, 0}, {1, 0, 0}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}},
      {"zero direction", {0, 0, 0}, {0, 1, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
  };
  for (const Case& c : cases) {
    Matrix4D op(kW);
    op.SetOrientationMatrix(c.p, c.q, I, I, 0);
    SCOPED_TRACE(c.name);
    ExpectRotationRows(op, c.rows);
  }
}

TEST(Matrix4D, OrientationMatrixTurnsDirectionsOntoAxes) {
  // A monoclinic cell's orthogonalisation matrix as M1, its inverse transpose as M2.
  double cell[9] = {5, 0, 0, 0, 6, 0, 7 * std::cos(1.8), 0, 7 * std::sin(1.8)};
  MatrixD M1(cell, 3, 3, 3);
  MatrixDD M2(M1, 'I');
  const double p[3] = {1, 1, 0}, q[3] = {0, 1, 2};
  for (int flag : {0, 1}) {
    Matrix4D op;
    // Flag 0 uses M1 and the transpose of M2; flag 1 uses the transpose of M1 and M2 itself. Since
    // M2 is the inverse of M1, a.b equals p.q = 1 either way. The two are not perpendicular, so b
    // keeps a z component and just its x is required to vanish.
    op.SetOrientationMatrix(p, q, M1, M2, flag);
    double a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) {
        a[i] += (flag ? M1(k, i) : M1(i, k)) * p[k];
        b[i] += (flag ? M2(i, k) : M2(k, i)) * q[k];
      }
    double ra[3] = {0, 0, 0}, rb[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) ra[i] += op(i, k) * a[k], rb[i] += op(i, k) * b[k];
    EXPECT_NEAR(0.0, ra[0], 1e-12);
    EXPECT_NEAR(0.0, ra[1], 1e-12);
    EXPECT_GT(ra[2], 0.0);
    EXPECT_NEAR(0.0, rb[0], 1e-12);  // b lies in the yz plane, on the +y side
    EXPECT_GT(rb[1], 0.0);
    EXPECT_NEAR(1.0, op.Determinant(), 1e-12);
  }
  // Anti-parallel directions still give a proper rotation with a onto z.
  double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  MatrixD I(id, 3, 3, 3);
  // Opposite directions span no plane, so the turn about z is not checked.
  const double up[3] = {0, 0.6, 0.8}, down[3] = {0, -0.6, -0.8};
  Matrix4D anti;
  anti.SetOrientationMatrix(up, down, I, I, 0);
  EXPECT_NEAR(1.0, anti.Determinant(), 1e-12);
  EXPECT_NEAR(1.0, anti(2, 1) * 0.6 + anti(2, 2) * 0.8, 1e-12);
}

TEST(Matrix4DCopy, CopiesOwnTheirValues) {
  Matrix4D a(kW);
  a.refcount_ = 2;
  Matrix4D b(a);
  EXPECT_EQ(b.m, b.Data());
  EXPECT_EQ(0, b.refcount_);
  EXPECT_EQ(0, b.Compare(kW));
  // Writing to the copy exposes a view still aimed at the source's array.
  b.m[12] = 0.0;
  EXPECT_EQ(0.5, a.m[12]);

  Matrix4D c;
  c = a;
  EXPECT_EQ(c.m, c.Data());
  EXPECT_EQ(0, c.Compare(kW));
  EXPECT_EQ(0, c.refcount_);

  Matrix4D* clone = a.Clone(0);
  EXPECT_EQ(clone->m, clone->Data());
  EXPECT_EQ(0, clone->Compare(kW));
  EXPECT_EQ(0, clone->refcount_);
  // Deleting through the base pointer relies on a virtual destructor.
  CloneableObj* base = clone;
  delete base;
}

TEST(Matrix4DCopy, OperatorListsShareAndDeduplicate) {
  ObjVector<MatrixD> ops;
  ops.add(new Matrix4D());
  ops.add(new Matrix4D(kW));
  ops.add(new Matrix4D());
  ObjVector<MatrixD> copy;
  copy = ops;
  MatrixD::RemoveDuplicates(ops);
  EXPECT_EQ(2u, ops.size());
  EXPECT_EQ(3u, copy.size());
  // The second identity left one list but is still held by the other, so its count fell from 2 to
  // 1 and the object lives on.
  EXPECT_EQ(1, copy[2]->refcount_);
}

// Rebinds the view to foreign storage, which no operation of the class does.
struct Rebound : public Matrix4D {
  // Breaks the invariant that the view points at the object's own array, which is what the
  // assertion in Rotate guards.
  void Rebind(double* q) { SetView(q, 4, 4, 4); }
};

TEST(Matrix4DDeath, Assertions) {
  Rebound r;
  double other[16];
  r.Rebind(other);
  EXPECT_DEATH(r.Rotate(1.0, 0, 0, 1),
               EscapeRegex("Assertion failed in function Rotate, file src/core/Matrix4D, line ") + "[0-9]+" +
                   EscapeRegex(": p_ == m"));
  // The message names Rotate, because RotateZ delegates to it.
  EXPECT_DEATH(r.RotateZ(1.0), "function Rotate.*p_ == m");

  double nine[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double twelve[12] = {};
  MatrixD I(nine, 3, 3, 3), wide(twelve, 3, 4, 3);
  const double p[3] = {0, 0, 1}, q[3] = {0, 1, 0};
  Matrix4D op;
  // Both arguments have the bad shape, yet M1 is reported: it is checked first.
  EXPECT_DEATH(op.SetOrientationMatrix(p, q, wide, wide, 0),
               "function SetOrientationMatrix, file src/core/Matrix4D, line [0-9]+: M1\\.Dim\\(0\\) == 3 && "
               "M1\\.Dim\\(1\\) == 3");
  EXPECT_DEATH(op.SetOrientationMatrix(p, q, I, wide, 0),
               "function SetOrientationMatrix, file src/core/Matrix4D, line [0-9]+: M2\\.Dim\\(0\\) == 3 && "
               "M2\\.Dim\\(1\\) == 3");
}

}  // namespace
