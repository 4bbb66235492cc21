// Column-major matrices: determinants and inverses against exact integer
// results, products against brute-force sums, the augmented-operator products
// and the copy semantics of the owning matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "assert_message.h"
#include "base/MatrixD.h"

namespace {

// Exercises MatrixD, a column-major view with a leading dimension on storage held elsewhere, and
// MatrixDD, which owns compact storage. Operands are written as rows, loaded by FromRows and
// checked by ExpectMatrix, while Cofactor, Product and Transposed compute references without the
// class. Small integers keep most references exact, so tolerances mainly cover the rounding of
// factorisations. Solver tests first let a SolverData size its workspace for the matrix and then
// pass it to the solve. The later tests pin symmetry constraints worked out by hand and the
// assertion texts.
ThreadsafeDeathTests threadsafe;

using Rows = std::vector<std::vector<double>>;

// A compact matrix from its rows as one writes them down.
MatrixDD FromRows(const Rows& rows) {
  // The first row sets the column count, so later rows must be at least as long. No rows give a
  // 0x0 matrix.
  const int r = static_cast<int>(rows.size()), c = r ? static_cast<int>(rows[0].size()) : 0;
  MatrixDD m(r, c);
  for (int i = 0; i < r; ++i)
    for (int j = 0; j < c; ++j) m(i, j) = rows[i][j];
  return m;
}

void ExpectMatrix(const Rows& expect, const MatrixD& m, double tol = 0.0) {
  // The size assertions leave this helper before a row could be read past its end. With the
  // default tolerance of 0, EXPECT_NEAR demands exact equality.
  ASSERT_EQ(static_cast<int>(expect.size()), m.Dim(0));
  for (int i = 0; i < m.Dim(0); ++i) {
    ASSERT_EQ(static_cast<int>(expect[i].size()), m.Dim(1));
    for (int j = 0; j < m.Dim(1); ++j) EXPECT_NEAR(expect[i][j], m(i, j), tol) << "element " << i << "," << j;
  }
}

// Leibniz-free exact determinant of a small integer matrix by cofactor
// expansion along the first row.
double Cofactor(const Rows& a) {
  const std::size_t n = a.size();
  // The empty determinant is the empty product, 1, the same value the class is expected to return
  // for a 0x0 matrix.
  if (n == 0) return 1.0;
  if (n == 1) return a[0][0];
  double det = 0.0;
  // The sign alternates with the column, and the minor drops row 0 and that column: for (1 2), (3
  // 4) the sum is 1 * 4 - 2 * 3 = -2. The work grows like n!, which is why the callers stay at n =
  // 6 or below.
  for (std::size_t col = 0; col < n; ++col) {
    Rows minor;
    for (std::size_t i = 1; i < n; ++i) {
      std::vector<double> row;
      for (std::size_t j = 0; j < n; ++j)
        if (j != col) row.push_back(a[i][j]);
      minor.push_back(row);
    }
    det += (col % 2 ? -1.0 : 1.0) * a[0][col] * Cofactor(minor);
  }
  return det;
}

Rows RandomIntegers(std::mt19937& gen, int rows, int cols, int lo, int hi) {
  // Both bounds are included. The generator comes by reference, so successive calls give different
  // matrices from one seed.
  std::uniform_int_distribution<int> dist(lo, hi);
  Rows a(static_cast<std::size_t>(rows), std::vector<double>(static_cast<std::size_t>(cols)));
  for (auto& row : a)
    for (double& x : row) x = dist(gen);
  return a;
}

Rows Transposed(const Rows& a) {
  // Reads the first row for its length, so the input needs at least one row.
  Rows t(a[0].size(), std::vector<double>(a.size()));
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < a[0].size(); ++j) t[j][i] = a[i][j];
  return t;
}

Rows Product(const Rows& a, const Rows& b) {
  Rows c(a.size(), std::vector<double>(b[0].size(), 0.0));
  // The inner length comes from b, so the rows of a must have as many elements as b has rows.
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b[0].size(); ++j)
      for (std::size_t k = 0; k < b.size(); ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

const Rows kIdentity4 = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

TEST(Determinant, IntegerMatricesWithKnownResults) {
  struct Case {
    const char* name;
    Rows a;
    double det;
    bool singular;
  };
  const Case cases[] = {
      {"identity 4x4", kIdentity4, 1.0, false},
      {"two rows swapped", {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, -1.0, false},
      {"zero column", {{1, 0, 2}, {3, 0, 4}, {5, 0, 6}}, 0.0, true},
      {"proportional rows", {{1, 2}, {2, 4}}, 0.0, true},
      {"diagonal", {{2, 0, 0}, {0, 3, 0}, {0, 0, 4}}, 24.0, false},
      {"2x2", {{1, 2}, {3, 4}}, -2.0, false},
      {"3x3", {{6, 1, 1}, {4, -2, 5}, {2, 8, 7}}, -306.0, false},
      {"unimodular", {{1, 2, 3}, {0, 1, 4}, {5, 6, 0}}, 1.0, false},
      {"cyclic permutation", {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, 1.0, false},
      {"1x1", {{-7}}, -7.0, false},
  };
  for (const Case& c : cases) {
    MatrixDD m = FromRows(c.a);
    // A value the routine would not return, so an info that was left unwritten shows up.
    int info = -99;
    // The factorisation must run on a copy: LU overwrites its input, and the matrix is compared
    // with its original rows below.
    EXPECT_NEAR(c.det, m.Determinant(&info), 1e-12) << c.name;
    EXPECT_EQ(c.singular, info > 0) << c.name;
    EXPECT_EQ(c.det, Cofactor(c.a)) << c.name;  // the table itself is right
    ExpectMatrix(c.a, m);                        // and the matrix is not touched
  }
  MatrixDD empty;
  EXPECT_EQ(1.0, empty.Determinant());
}

TEST(Determinant, RandomIntegerMatricesMatchCofactorExpansion) {
  std::mt19937 gen(12345);
  for (int n = 1; n <= 6; ++n) {
    for (int trial = 0; trial < 20; ++trial) {
      Rows a = RandomIntegers(gen, n, n, -4, 4);
      const double exact = Cofactor(a);
      // Relative for large determinants, absolute below 1, since a singular random matrix would
      // otherwise get a zero tolerance.
      EXPECT_NEAR(exact, FromRows(a).Determinant(), 1e-9 * std::max(1.0, std::fabs(exact))) << "n=" << n;
    }
  }
}

TEST(Determinant, ViewWithLargerLeadingDimension) {
  // The upper-left 2x2 of a 3x3 array, leading dimension 3.
  double storage[9] = {1, 3, 100, 2, 4, 100, 100, 100, 100};
  // Element (0, 1) is storage[3]. Stepping by the row count 2 instead of the leading dimension 3
  // would pick up a padding value and give 1 * 2 - 100 * 3 = -298.
  MatrixD view(storage, 2, 2, 3);
  EXPECT_NEAR(-2.0, view.Determinant(), 1e-14);
  EXPECT_EQ(100.0, storage[2]);
}

TEST(Inverse, IntegerMatricesWithKnownInverses) {
  struct Case {
    Rows a, inverse;
  };
  const Case cases[] = {
      {{{2, 1}, {1, 1}}, {{1, -1}, {-1, 2}}},
      {{{1, 2, 3}, {0, 1, 4}, {5, 6, 0}}, {{-24, 18, 5}, {20, -15, -4}, {-5, 4, 1}}},
      {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
      {{{1, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 1, 1}, {0, 0, 0, 1}},
       {{1, -1, 1, -1}, {0, 1, -1, 1}, {0, 0, 1, -1}, {0, 0, 0, 1}}},
      {{{4}}, {{0.25}}},
  };
  for (const Case& c : cases) {
    MatrixDD m = FromRows(c.a);
    int info = -99;
    // Works in place; info 0 means that no zero pivot was met.
    m.Inverse(&info);
    EXPECT_EQ(0, info);
    ExpectMatrix(c.inverse, m, 1e-12);
    // The other routes to an inverse agree.
    MatrixDD viaCtor(FromRows(c.a), 'I', &info);
    EXPECT_EQ(0, info);
    ExpectMatrix(c.inverse, viaCtor, 1e-12);
  }
}

TEST(Inverse, RandomMatricesTimesInverseIsIdentity) {
  std::mt19937 gen(777);
  for (int n = 1; n <= 7; ++n) {
    Rows a = RandomIntegers(gen, n, n, -5, 5);
    for (int i = 0; i < n; ++i) a[i][i] += 20;  // diagonally dominant, so regular
    // Inversion overwrites its matrix, so the product below builds the original from a once more.
    MatrixDD inv = FromRows(a);
    int info = -1;
    inv.Inverse(&info);
    ASSERT_EQ(0, info);
    MatrixDD product(n, n);
    product.GeMM(FromRows(a), inv, 'N', 'N', 1.0, 0.0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) EXPECT_NEAR(i == j ? 1.0 : 0.0, product(i, j), 1e-12);
  }
}

TEST(Inverse, SingularMatrixReportsInfo) {
  // Rank one, a zero column, and no nonzero element: different ways for elimination to meet a zero
  // pivot.
  const Rows singular[] = {{{1, 2}, {2, 4}}, {{1, 0, 2}, {3, 0, 4}, {5, 0, 6}}, {{0, 0}, {0, 0}}};
  for (const Rows& a : singular) {
    MatrixDD m = FromRows(a);
    int info = 0;
    m.Inverse(&info);
    EXPECT_GT(info, 0);
    // Inversion has to stop at the zero pivot. Dividing by it would leave infinities or NaN
    // behind.
    for (int i = 0; i < m.Dim(0); ++i)
      for (int j = 0; j < m.Dim(1); ++j) EXPECT_TRUE(std::isfinite(m(i, j)));

    MatrixDD target(m.Dim(0), m.Dim(1));
    MatrixDD source = FromRows(a);
    // The three routes, in place, by Initialize and by constructor, must each report the failure
    // with a positive info.
    EXPECT_GT(target.Initialize(source.Data(), source.Dim(0), source.Dim(1), source.Ld(), 'I', 1.0), 0);
    int ctorInfo = 0;
    MatrixDD viaCtor(source, 'I', &ctorInfo);
    EXPECT_GT(ctorInfo, 0);
  }
}

TEST(Initialize, NoArgumentsGivesRectangularIdentity) {
  MatrixDD wide(3, 4), tall(4, 3);
  for (MatrixDD* m : {&wide, &tall}) {
    // Filling with 9 first shows that the elements off the diagonal are really reset.
    for (int i = 0; i < m->Dim(0); ++i)
      for (int j = 0; j < m->Dim(1); ++j) (*m)(i, j) = 9.0;
    m->Initialize();
  }
  ExpectMatrix({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, wide);
  ExpectMatrix({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}, tall);
  // A rectangular matrix counts as identity when it has ones on the diagonal and zeros elsewhere;
  // an empty one has nothing to contradict it.
  EXPECT_TRUE(tall.IsIdentityMatrix());
  EXPECT_TRUE(MatrixDD().IsIdentityMatrix());
}

TEST(Initialize, ModesAndPartialBoxes) {
  // Column-major 3x3 source: rows (1 2 3), (4 5 6), (7 8 9).
  const double src[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
  // The frame of -1 shows that a 3x3 source writes its own box and leaves the rest of a larger
  // receiver alone.
  MatrixDD m = FromRows({{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}});
  EXPECT_EQ(0, m.Initialize(src, 3, 3, 3, 'N', 1.0));
  ExpectMatrix({{1, 2, 3, -1}, {4, 5, 6, -1}, {7, 8, 9, -1}, {-1, -1, -1, -1}}, m);

  MatrixDD t(3, 3);
  // Transposes and scales in one pass: element (0, 1) is 2 * 4 = 8, taken from source element (1,
  // 0).
  t.Initialize(src, 3, 3, 3, 'T', 2.0);
  ExpectMatrix({{2, 8, 14}, {4, 10, 16}, {6, 12, 18}}, t);

  // A 2x3 source, transposed into a 3x2 receiver.
  const double wide[6] = {1, 4, 2, 5, 3, 6};  // rows (1 2 3), (4 5 6)
  MatrixDD tt(3, 2);
  // The sizes 2, 3 and leading dimension 2 describe the source. The receiver needs the exchanged
  // shape.
  tt.Initialize(wide, 2, 3, 2, 'T', 1.0);
  ExpectMatrix({{1, 4}, {2, 5}, {3, 6}}, tt);

  // The receiver's own storage as the source of a transposed copy.
  MatrixDD self = FromRows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  // An element-by-element copy would overwrite one value of each off-diagonal pair before reading
  // it, so the source has to be buffered.
  self.Initialize(self.Data(), 3, 3, 3, 'T', 1.0);
  ExpectMatrix({{1, 4, 7}, {2, 5, 8}, {3, 6, 9}}, self);
}

TEST(Initialize, ConstructorShapes) {
  MatrixDD a = FromRows({{1, 2, 3}, {4, 5, 6}});
  ExpectMatrix({{1, 4}, {2, 5}, {3, 6}}, MatrixDD(a, 'T'));
  ExpectMatrix({{1, 2, 3}, {4, 5, 6}}, MatrixDD(a, 'N'));
  const double colMajor[6] = {1, 4, 2, 5, 3, 6};
  // Here too the sizes describe the source, and the constructor allocates the transposed shape.
  ExpectMatrix({{1, 4}, {2, 5}, {3, 6}}, MatrixDD(colMajor, 2, 3, 2, 'T'));
}

TEST(Compare, IsEqualToWithinTolerance) {
  MatrixDD a = FromRows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  MatrixDD b(a);
  EXPECT_TRUE(a.IsEqualTo(b));
  b(1, 2) += 1e-8;
  EXPECT_TRUE(a.IsEqualTo(b));
  // The tolerance is a strict limit: 1e-8 still passes, a difference of eps does not.
  b(1, 2) = 6.0 + MatrixD::eps;
  EXPECT_FALSE(a.IsEqualTo(b));
  // A NaN must make matrices unequal, though comparisons with it are false.
  b(1, 2) = std::nan("");
  EXPECT_FALSE(a.IsEqualTo(b));
  MatrixDD wide(3, 4);
  // Asked in both directions, because checking the extent of one side alone would let a 3x3 match
  // the first columns of a 3x4.
  EXPECT_FALSE(a.IsEqualTo(wide));
  EXPECT_FALSE(wide.IsEqualTo(a));
}

TEST(Transpose, ViewBecomesCompact) {
  double storage[12] = {1, 4, 0, 0, 2, 5, 0, 0, 3, 6, 0, 0};  // 2x3 with leading dimension 4
  MatrixD view(storage, 2, 3, 4);
  // The result is packed at the start of the same storage, so the leading dimension drops from 4
  // to the new row count 3 and the old padding has no meaning afterwards.
  view.Transpose();
  EXPECT_EQ(3, view.Dim(0));
  EXPECT_EQ(2, view.Dim(1));
  EXPECT_EQ(3, view.Ld());
  ExpectMatrix({{1, 4}, {2, 5}, {3, 6}}, view);
}

TEST(GeMM, AllFlagsAgainstBruteForce) {
  std::mt19937 gen(99);
  Rows a = RandomIntegers(gen, 3, 4, -5, 5);
  Rows b = RandomIntegers(gen, 4, 2, -5, 5);
  Rows c0 = RandomIntegers(gen, 3, 2, -5, 5);
  struct Case {
    char ta, tb;
  };
  // The last pair is lower case and counts as not transposed, so the operands are stored plainly
  // for it, just as for 'N'.
  for (const Case& f : {Case{'N', 'N'}, Case{'T', 'N'}, Case{'N', 'T'}, Case{'T', 'T'}, Case{'t', 'n'}}) {
    // Store the operands so that op() gives the 3x4 and 4x2 matrices above.
    MatrixDD A = FromRows(f.ta == 'T' ? Transposed(a) : a);
    MatrixDD B = FromRows(f.tb == 'T' ? Transposed(b) : b);
    MatrixDD C = FromRows(c0);
    // Forms 2 op(A) op(B) - 3 C. Integer operands make it exact, and the nonzero second factor
    // proves that the old content of C is used.
    C.GeMM(A, B, f.ta, f.tb, 2.0, -3.0);
    Rows ab = Product(a, b);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 2; ++j) EXPECT_EQ(2.0 * ab[i][j] - 3.0 * c0[i][j], C(i, j)) << f.ta << f.tb;
  }
}

TEST(GeMM, LowerCaseFlagDoesNotTranspose) {
  MatrixDD A = FromRows({{1, 2}, {3, 4}}), B = FromRows({{1, 0}, {0, 1}}), C(2, 2);
  // BLAS itself reads 't' like 'T'. This interface does not, so passing a lower-case flag on
  // unchanged would alter results.
  C.GeMM(A, B, 't', 'N', 1.0, 0.0);
  ExpectMatrix({{1, 2}, {3, 4}}, C);
  C.GeMM(A, B, 'T', 'N', 1.0, 0.0);
  ExpectMatrix({{1, 3}, {2, 4}}, C);
}

TEST(GeMM, ReceiverMayBeAnOperand) {
  MatrixDD A = FromRows({{1, 2}, {3, 4}});
  // The product must be finished before it is stored: with 7 already written to element (0, 0),
  // element (0, 1) would be 7 * 2 + 2 * 4 = 22 instead of 10.
  A.GeMM(A, A, 'N', 'N', 1.0, 0.0);
  ExpectMatrix({{7, 10}, {15, 22}}, A);
}

TEST(GeMM, PlainArrays) {
  // Both flags 'T': row-major 2x3 and 3x2 arrays.
  const double a[6] = {1, 2, 3, 4, 5, 6};
  const double b[6] = {1, 0, 0, 1, 1, 1};
  MatrixDD C(2, 2);
  // The sizes are result rows, result columns and inner length. A row-major 2x3 array read by
  // columns is the transposed matrix, which 'T' turns back; element (0, 0) is 1 * 1 + 2 * 0 + 3 *
  // 1 = 4.
  C.GeMM(a, b, 2, 2, 3, 'T', 'T', 1.0, 0.0);
  ExpectMatrix({{4, 5}, {10, 11}}, C);
}

// A 4x4 augmented operator with rotation R (rows), translation t and sign s.
MatrixDD Operator(const Rows& R, const std::vector<double>& t, double s) {
  return FromRows({{R[0][0], R[0][1], R[0][2], t[0]},
                   {R[1][0], R[1][1], R[1][2], t[1]},
                   {R[2][0], R[2][1], R[2][2], t[2]},
                   {0, 0, 0, s}});
}

TEST(MgMM, SignsMultiplyAndTranslationsCombineAffinely) {
  const Rows R1 = {{0, -1, 0}, {1, -1, 0}, {0, 0, 1}};  // 3-fold about z
  const Rows R2 = {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};  // 2-fold about z
  const std::vector<double> t1 = {0.5, 0.0, 1.0 / 3}, t2 = {0.0, 0.5, 0.25};
  // Affine product: R1 R2, R1 t2 + t1.
  const Rows R = Product(R1, R2);
  std::vector<double> t(3);
  // Gives (0, -0.5, 0.5833). Nothing is reduced to the range 0 to 1.
  for (int i = 0; i < 3; ++i) t[i] = R1[i][0] * t2[0] + R1[i][1] * t2[1] + R1[i][2] * t2[2] + t1[i];
  struct Case {
    double s1, s2, s;
  };
  // An ordinary 4x4 product would multiply t1 by s2. For s2 = -1 the first translation component
  // would then be -0.5 - 0.5 = -1 instead of 0, so the sign has to stay out of the affine part and
  // is multiplied separately.
  for (const Case& c : {Case{-1, -1, 1}, Case{1, -1, -1}, Case{-1, 1, -1}, Case{1, 1, 1}}) {
    MatrixDD A = Operator(R1, t1, c.s1), B = Operator(R2, t2, c.s2), C(4, 4);
    C.MgMM(A, B, 'N', 'N', 1.0, 0.0);
    MatrixDD expect = Operator(R, t, c.s);
    EXPECT_TRUE(C.IsEqualTo(expect)) << c.s1 << " " << c.s2;
    // The operands must still carry their own signs after the call.
    EXPECT_EQ(c.s1, A(3, 3));
    EXPECT_EQ(c.s2, B(3, 3));
  }
}

TEST(MgMM, InPlaceFormAndSameOperandTwice) {
  const Rows R1 = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};  // 4-fold about z
  MatrixDD A = Operator(R1, {0.25, 0.5, 0.75}, -1.0);
  MatrixDD square(4, 4);
  square.MgMM(A, A, 'N', 'N', 1.0, 0.0);
  const Rows R2 = Product(R1, R1);
  // R1 t + t, component by component: (-0.25, 0.75, 1.5). The two signs of -1 multiply to 1.
  std::vector<double> t2 = {-0.5 + 0.25, 0.25 + 0.5, 1.5};
  EXPECT_TRUE(square.IsEqualTo(Operator(R2, t2, 1.0)));
  MatrixDD inPlace(A);
  // The receiver starts as A, so its product with A is the square whichever side the argument
  // takes.
  inPlace.MgMMi(A, 'N', 'N', 1.0, 0.0);
  EXPECT_TRUE(inPlace.IsEqualTo(square));
}

TEST(MgTiWT, IdentityTransformLeavesOperator) {
  MatrixDD E = FromRows(kIdentity4);
  MatrixDD W = Operator({{0, 1, 0}, {-1, 0, 0}, {0, 0, -1}}, {0.5, 0.25, 0.0}, -1.0);
  MatrixDD out(4, 4);
  // The product is Ti W T, with the sign of W carried into the result and W itself unchanged.
  out.MgTiWT(E, W, E);
  EXPECT_TRUE(out.IsEqualTo(W));
  EXPECT_EQ(-1.0, out(3, 3));
  EXPECT_EQ(-1.0, W(3, 3));
}

TEST(MgTiWT, SettingChangeMatchesBruteForce) {
  // T: a shift of origin by (1/4, 0, 1/2) and an axis swap; Ti its inverse.
  MatrixDD T = Operator({{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}, {0.25, 0.0, 0.5}, 1.0);
  MatrixDD Ti(T, 'I');
  MatrixDD W = Operator({{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {0.5, 0.5, 0.0}, -1.0);
  // The corner is 1 here although W has -1: in a plain product the -1 would flip the translation
  // of Ti. The sign is put back after the reference is formed.
  Rows w1 = {{-1, 0, 0, 0.5}, {0, 1, 0, 0.5}, {0, 0, -1, 0.0}, {0, 0, 0, 1}};
  Rows t = {{0, 1, 0, 0.25}, {1, 0, 0, 0.0}, {0, 0, 1, 0.5}, {0, 0, 0, 1}};
  Rows ti = {{0, 1, 0, 0.0}, {1, 0, 0, -0.25}, {0, 0, 1, -0.5}, {0, 0, 0, 1}};
  Rows expect = Product(Product(ti, w1), t);
  expect[3][3] = -1.0;
  MatrixDD out(4, 4);
  // The translation comes out as (0.5, 0, -1), so no lattice translation is removed.
  out.MgTiWT(Ti, W, T);
  ExpectMatrix(expect, out, 1e-15);
}

TEST(RemoveDuplicates, KeepsFirstOfEachGroupInOrder) {
  MatrixDD E = FromRows(kIdentity4);
  MatrixDD X = Operator({{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, {0, 0, 0.5}, 1.0);
  MatrixDD Y = Operator({{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 0, 0}, 1.0);
  ObjVector<MatrixD> list;
  MatrixD* e = new MatrixDD(E);
  MatrixD* x = new MatrixDD(X);
  MatrixDD* x2 = new MatrixDD(X);
  (*x2)(2, 3) += 1e-8;  // equal within tolerance
  MatrixD* y = new MatrixDD(Y);
  list.add(e);
  list.add(x);
  list.add(new MatrixDD(E));
  list.add(x2);
  list.add(y);
  ObjVector<MatrixD> keep;  // a second holder keeps one duplicate alive
  // Raises the count of x2 to 2. Without this second holder the test could not look at x2 once the
  // list has dropped it.
  keep.add(x2);
  MatrixD::RemoveDuplicates(list);
  ASSERT_EQ(3u, list.size());
  // Pointers are compared, so the survivors must be the original objects in their old order and
  // not copies.
  EXPECT_EQ(e, list[0]);
  EXPECT_EQ(x, list[1]);
  EXPECT_EQ(y, list[2]);
  EXPECT_EQ(1, x2->refcount_);
}

TEST(KroneckerProduct, BlocksAreScaledCopies) {
  MatrixDD A = FromRows({{1, 2}, {3, 4}});
  MatrixDD B = FromRows({{0, 5}, {6, 7}});
  MatrixDD K;
  // The receiver is resized from empty to 4x4. The second operand chooses the block: element (0,
  // 2) is B(0, 1) * A(0, 0) = 5.
  K.KroneckerProduct(A, B);
  // Block (k, i) is B(k, i) A.
  ExpectMatrix({{0, 0, 5, 10}, {0, 0, 15, 20}, {6, 12, 7, 14}, {18, 24, 21, 28}}, K);

  MatrixDD R = FromRows({{0, -1, 0}, {1, -1, 0}, {0, 0, 1}});
  MatrixDD K9(2, 2);
  K9.KroneckerProduct(R, R);
  ASSERT_EQ(9, K9.Dim(0));
  ASSERT_EQ(9, K9.Dim(1));
  // Row k * 3 + l joins block row k with inner row l, and columns work alike: element (4, 1) has k
  // = 1, l = 1, i = 0, j = 1.
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i)
      for (int l = 0; l < 3; ++l)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(R(k, i) * R(l, j), K9(k * 3 + l, i * 3 + j));

  // Resizing or writing the receiver before the operand is read would spoil the result. Element
  // (4, 1) becomes 2 * 1 * -1 = -2.
  K9.KroneckerProduct(K9, FromRows({{2}}));  // an operand may be the receiver
  EXPECT_EQ(2 * R(1, 0) * R(1, 1), K9(4, 1));
}

TEST(MatrixDDCopy, CopiesAreDeep) {
  MatrixDD a = FromRows({{1, 2}, {3, 4}});
  MatrixDD b(a);
  EXPECT_NE(a.Data(), b.Data());
  b(0, 0) = 9;
  EXPECT_EQ(1, a(0, 0));

  MatrixDD c(3, 5);
  // Assignment takes over the shape as well, so the 3x5 target ends as 2x2 with leading dimension
  // 2.
  c = a;
  EXPECT_EQ(2, c.Dim(0));
  EXPECT_EQ(2, c.Dim(1));
  EXPECT_EQ(2, c.Ld());
  EXPECT_NE(a.Data(), c.Data());
  ExpectMatrix({{1, 2}, {3, 4}}, c);

  MatrixDD d(2, 2);
  const double* kept = d.Data();
  d = a;
  // With equal sizes the buffer is kept, so pointers taken earlier stay valid.
  EXPECT_EQ(kept, d.Data());
  MatrixDD& alias = d;
  // Self-assignment must leave the values intact.
  d = alias;
  ExpectMatrix({{1, 2}, {3, 4}}, d);
  a.refcount_ = 4;
  MatrixDD e(a);
  // The count belongs to the object and its holders, not to the values, so a copy starts at 0.
  EXPECT_EQ(0, e.refcount_);
}

TEST(MatrixDDCopy, CloneOfAViewIsCompact) {
  double storage[8] = {1, 3, -1, -1, 2, 4, -1, -1};
  MatrixD view(storage, 2, 2, 4);
  // Cloning a view has to produce an owning matrix: the padding is dropped, the leading dimension
  // falls from 4 to 2, and the clone does not depend on the view's storage.
  MatrixD* clone = view.Clone(0);
  EXPECT_NE(nullptr, dynamic_cast<MatrixDD*>(clone));
  EXPECT_EQ(2, clone->Ld());
  EXPECT_NE(view.Data(), clone->Data());
  EXPECT_TRUE(clone->IsEqualTo(view));
  EXPECT_EQ(0, clone->refcount_);
  delete clone;
}

TEST(GeTRS, ParabolaThroughThreePoints) {
  // Rows (x^2, x, 1) for x = 1, 2, 3; values y = x^2.
  double a[9] = {1, 4, 9, 1, 2, 3, 1, 1, 1};
  double y[3] = {1, 4, 9};
  // B is a view on y, so the solution replaces the right-hand side there: the coefficients 1, 0, 0
  // of x^2, x and 1.
  MatrixD A(a, 3, 3, 3), B(y, 3, 1, 3);
  SolverData sd;
  sd.CreateForGeTRS(A);
  EXPECT_EQ(3u, sd.ipiv_.size());
  EXPECT_EQ(0, A.GeTRS(B, sd, 'N'));
  EXPECT_EQ(0, sd.info_);
  EXPECT_NEAR(1.0, y[0], 1e-14);
  EXPECT_NEAR(0.0, y[1], 1e-14);
  EXPECT_NEAR(0.0, y[2], 1e-14);
}

TEST(GeTRS, TransposedSolveAgainstBruteForce) {
  const Rows a = {{4, 1, 2}, {1, 5, 3}, {2, 0, 6}};
  const std::vector<double> x = {1, -2, 3};
  std::vector<double> rhs(3, 0.0);  // A^T x
  // The first element is 4 * 1 + 1 * -2 + 2 * 3 = 8. The matrix is not symmetric, so solving with
  // A instead of its transpose would give another x.
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) rhs[i] += a[k][i] * x[k];
  MatrixDD A = FromRows(a);
  MatrixD B(rhs.data(), 3, 1, 3);
  SolverData sd;
  sd.CreateForGeTRS(A);
  EXPECT_EQ(0, A.GeTRS(B, sd, 'T'));
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], rhs[i], 1e-13);
}

TEST(GeTRS, SingularMatrixReportsInfo) {
  // Three points with equal abscissae: no parabola passes through them.
  double a[9] = {4, 4, 9, 2, 2, 3, 1, 1, 1};
  double y[3] = {1, 2, 3};
  MatrixD A(a, 3, 3, 3), B(y, 3, 1, 3);
  SolverData sd;
  sd.CreateForGeTRS(A);
  // Two equal rows lead to a zero pivot. The solve still runs and divides by it, so y ends with
  // infinities or NaN; callers have to test the return value before using the solution.
  EXPECT_GT(A.GeTRS(B, sd, 'N'), 0);
  EXPECT_GT(sd.info_, 0);
  bool nonFinite = false;
  for (double v : y) nonFinite = nonFinite || !std::isfinite(v);
  EXPECT_TRUE(nonFinite);
}

TEST(SolverDataTest, WorkspaceSizes) {
  double a[3] = {1, 2, 3};
  MatrixD column(a, 3, 1, 3);
  SolverData sd;
  sd.CreateForGeTRS(column);
  // One pivot per elimination step: the smaller of 3 rows and 1 column.
  EXPECT_EQ(1u, sd.ipiv_.size());

  MatrixDD S = FromRows({{2, -1, 0, 0}, {-1, 2, -1, 0}, {0, -1, 2, -1}, {0, 0, -1, 2}});
  SolverData eig;
  eig.CreateForSYEVR(S);
  // Two support indices for each of the 4 eigenvectors. The lower limits that follow, 26 n and 10
  // n, are the smallest workspaces LAPACK accepts for this routine.
  EXPECT_EQ(8u, eig.isuppz_.size());
  EXPECT_GE(eig.lwork_, 26 * 4);
  EXPECT_GE(eig.liwork_, 10 * 4);
  EXPECT_EQ(static_cast<std::size_t>(eig.lwork_), eig.work_.size());
  EXPECT_EQ(static_cast<std::size_t>(eig.liwork_), eig.iwork_.size());
}

TEST(SolverDataTest, SingularValueWorkspaceQuery) {
  MatrixDD A = FromRows({{1, 2}, {3, 4}, {5, 6}});
  // Mode 'A' asks for the full square factors, so U has the row count 3 and VT the column count 2,
  // with two singular values.
  MatrixDD U(3, 3), VT(2, 2);
  double s[2];
  SolverData sd;
  sd.CreateForGeSDD('A', A, s, U, VT);
  EXPECT_EQ(0, sd.info_);
  EXPECT_GT(sd.lwork_, 0);
  EXPECT_EQ(static_cast<std::size_t>(sd.lwork_), sd.work_.size());
  EXPECT_EQ(static_cast<std::size_t>(sd.lwork_), sd.iwork_.size());
  ExpectMatrix({{1, 2}, {3, 4}, {5, 6}}, A);  // a query leaves the matrix alone
}

TEST(SYEVR, TridiagonalEigenvaluesAndVectors) {
  // The second-difference matrix has eigenvalues 2 - 2 cos(k pi / 5).
  const Rows s = {{2, -1, 0, 0}, {-1, 2, -1, 0}, {0, -1, 2, -1}, {0, 0, -1, 2}};
  MatrixDD S = FromRows(s);
  MatrixDD Z(4, 4);
  double w[4];
  SolverData sd;
  sd.CreateForSYEVR(S);
  S.SYEVR(1e-12, w, Z, sd);
  EXPECT_EQ(0, sd.info_);
  // Eigenvalues arrive in ascending order; the first is 2 - 2 cos(36 degrees), about 0.382.
  for (int k = 1; k <= 4; ++k) EXPECT_NEAR(2.0 - 2.0 * std::cos(k * M_PI / 5.0), w[k - 1], 1e-12);
  for (int k = 0; k < 4; ++k) {
    double norm = 0.0;
    for (int i = 0; i < 4; ++i) {
      double sv = 0.0;
      // The residual uses s and not S, whose contents LAPACK overwrites. It holds for either sign
      // of an eigenvector, so no sign convention is needed.
      for (int j = 0; j < 4; ++j) sv += s[i][j] * Z(j, k);
      EXPECT_NEAR(w[k] * Z(i, k), sv, 1e-12);
      norm += Z(i, k) * Z(i, k);
    }
    // A zero vector would pass the residual test, so the length is checked too.
    EXPECT_NEAR(1.0, norm, 1e-12);
  }
}

TEST(CheckConstraint, IdentityOperatorLeavesMatrix) {
  MatrixDD C = FromRows({{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {0, 0, 0, 1}});
  MatrixDD copy(C);
  MatrixD::CheckConstraint(C, FromRows(kIdentity4));
  EXPECT_TRUE(C.IsEqualTo(copy));
}

// Reductions traced by hand through the elimination: a 2-fold axis along z
// leaves only the z column (and the corner); the mirror x = y (determinant -1)
// ties the x and y columns together.
TEST(CheckConstraint, HandTracedOperators) {
  struct Case {
    const char* name;
    Rows W, C;
  };
  // In these three cases the rows that remain describe the vectors left fixed by det(W) W. The
  // mirror z has determinant -1, which turns it into diag(-1, -1, 1) and so gives the same result
  // as the 2-fold axis. For x = y the direction (1, -1, 0) is left.
  const Case cases[] = {
      {"2-fold z", {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
       {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
      {"mirror z", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}},
       {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
      {"mirror x=y", {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
       {{1, -1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}},
  };
  for (const Case& c : cases) {
    // The identity stands for no constraint yet; the call reduces it in place.
    MatrixDD C = FromRows(kIdentity4);
    MatrixDD W = FromRows(c.W);
    MatrixD::CheckConstraint(C, W);
    ExpectMatrix(c.C, C, 1e-15);
    // The operator is input and must come back unchanged.
    ExpectMatrix(c.W, W);
  }
}

TEST(CheckConstraint, VectorArrays) {
  // Identity operators change nothing.
  ObjVector<VectorD> V;
  // Two-dimensional operators go with 2 * 2 vectors of 2 * 2 components, as 1x1 operators go with
  // a single number below. The values 1 to 16 are distinct, so an exchange would be noticed.
  for (int l = 0; l < 4; ++l) {
    VectorXD* v = new VectorXD(4);
    for (int k = 0; k < 4; ++k) (*v)[k] = l * 4 + k + 1;
    V.add(v);
  }
  MatrixDD I2 = FromRows({{1, 0}, {0, 1}});
  MatrixD::CheckConstraint(V, I2, I2);
  for (int l = 0; l < 4; ++l)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(l * 4 + k + 1, (*V[l])[k]);

  // One dimension: a vector that the operators scale by 2 is eliminated, one
  // they keep survives.
  struct Case {
    double a, b, after;
  };
  // What counts is the product a b: the value 3 survives for 1 * 1 and -1 * -1, and becomes 0 for
  // products 2 and -1.
  for (const Case& c : {Case{2, 1, 0}, Case{1, 1, 3}, Case{-1, -1, 3}, Case{1, -1, 0}}) {
    ObjVector<VectorD> one;
    one.add(new VectorXD(1));
    (*one[0])[0] = 3.0;
    MatrixDD A = FromRows({{c.a}}), B = FromRows({{c.b}});
    MatrixD::CheckConstraint(one, A, B);
    EXPECT_EQ(c.after, (*one[0])[0]) << c.a << " " << c.b;
  }
}

TEST(MatrixDDeath, DocumentedAssertions) {
  MatrixDD m(2, 3);
  // The const reference selects the const overload of operator(), which has an assertion of its
  // own.
  const MatrixDD& cm = m;
  EXPECT_DEATH(m(2, 0) = 1.0, AssertMessage("operator()", "include/base/MatrixD", 204,
                                            "i<dim_[0] && i>=0 && j<dim_[1] && j>=0"));
  EXPECT_DEATH((void)cm(0, -1), AssertMessage("operator()", "include/base/MatrixD", 209,
                                              "i<dim_[0] && i>=0 && j<dim_[1] && j>=0"));
  EXPECT_DEATH(m.Inverse(), AssertMessage("Inverse", "src/base/MatrixD", 325, "dim_[0] == dim_[1]"));
  // The same message as for a direct call, since the constructor's 'I' mode goes through Inverse.
  EXPECT_DEATH(MatrixDD(m, 'I'), AssertMessage("Inverse", "src/base/MatrixD", 325, "dim_[0] == dim_[1]"));
  const double src[4] = {1, 0, 0, 1};
  MatrixDD sq(2, 2);
  // Initialize rejects a lower-case flag, whereas GeMM takes it as not transposed.
  EXPECT_DEATH(sq.Initialize(src, 2, 2, 2, 'n', 1.0), AssertMessage("Initialize", "src/base/MatrixD", 267, "0"));
  EXPECT_DEATH(MatrixDD(sq, 'X'), AssertMessage("Initialize", "src/base/MatrixD", 267, "0"));
  MatrixDD empty, op(4, 4), out(4, 4);
  // The 0x0 operand is caught by the bounds check of operator() when its elements are accessed.
  EXPECT_DEATH(out.MgMM(empty, op, 'N', 'N', 1.0, 0.0),
               AssertMessage("operator()", "include/base/MatrixD", 204, "i<dim_[0] && i>=0 && j<dim_[1] && j>=0"));
  EXPECT_DEATH(out.MgTiWT(op, empty, op),
               AssertMessage("operator()", "include/base/MatrixD", 204, "i<dim_[0] && i>=0 && j<dim_[1] && j>=0"));
}

TEST(MatrixDDeath, ShapesThatWouldOverrunStorage) {
  MatrixDD a(3, 3), b(3, 3), small(2, 2);
  // A 3x3 product does not fit a 2x2 receiver, so the sizes must be checked before anything is
  // written.
  EXPECT_DEATH(small.GeMM(a, b, 'N', 'N', 1.0, 0.0), "M <= dim_\\[0\\]");
  double pivots_for_two[4] = {1, 0, 0, 1};
  MatrixD B(pivots_for_two, 2, 2, 2);
  // The factorisation writes one pivot index per step, so an empty array has to be refused;
  // CreateForGeTRS is what sizes it.
  SolverData sd;  // no pivot array prepared
  EXPECT_DEATH(a.GeTRS(B, sd, 'N'), "ipiv_");
}

}  // namespace
