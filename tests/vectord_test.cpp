// Double vectors: comparisons, fractional reduction, the small operations and
// copy semantics of the owning and inline vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "assert_message.h"
#include "base/VectorD.h"

namespace {

// Checks the double vectors against hand-worked tables, exact values where the arithmetic allows
// them, and data pointers where ownership matters. Most inputs come from Make, which turns a list
// of values into a vector of the same length. The death tests at the end match the asserting
// function, header path, line number and condition, so moving those assertions within the header
// means updating the numbers here.
ThreadsafeDeathTests threadsafe;

const double eps = 1.1920928955078125e-07;  // 2^-23

VectorXD Make(const std::vector<double>& values) {
  VectorXD v(static_cast<int>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) v[static_cast<int>(i)] = values[i];
  return v;
}

TEST(VectorD, ToleranceIsSinglePrecisionEpsilon) {
  // Both sides are exact powers of two, so plain equality is enough.
  EXPECT_EQ(std::ldexp(1.0, -23), VectorD::eps);
  EXPECT_EQ(static_cast<double>(std::numeric_limits<float>::epsilon()), VectorD::eps);
}

TEST(VectorD, FractionalizeTable) {
  struct Case {
    double in, out;
  };
  // Values within the tolerance of a whole number go to 0 from either side: 2.9999999999 has the
  // fraction 0.9999999999, which becomes 0 rather than staying just under 1. An input 2 * eps
  // below 1 is outside the tolerance and is kept. Negatives count up from the integer below, so
  // -2.75 gives -2.75 + 3 = 0.25.
  const Case cases[] = {
      {1.0, 0.0},          {-0.25, 0.75},   {2.9999999999, 0.0}, {0.5, 0.5},
      {-1e-10, 0.0},       {1e-10, 0.0},    {3.25, 0.25},        {-2.75, 0.25},
      {1.0 - 2 * eps, 1.0 - 2 * eps},       {0.0, 0.0},          {-0.0, 0.0},
  };
  std::vector<double> x;
  for (const Case& c : cases) x.push_back(c.in);
  VectorD::Fractionalize(x.data(), static_cast<int>(x.size()));
  for (std::size_t i = 0; i < x.size(); ++i) {
    // Equality treats -0.0 and 0.0 as the same, so the sign of a zero result is not checked.
    EXPECT_EQ(cases[i].out, x[i]) << "input " << cases[i].in;
    EXPECT_GE(x[i], 0.0);
    EXPECT_LT(x[i], 1.0);
  }
}

TEST(VectorD, FractionalizeOwnValuesAndNaN) {
  VectorXD v = Make({1.0, -0.25, 2.9999999999, 0.5, -1e-10, std::nan("")});
  v.Fractionalize();
  const double expect[] = {0.0, 0.75, 0.0, 0.5, 0.0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(expect[i], v[i]);
  // NaN compares unequal even to itself, so it is left out of the loop above and tested here.
  EXPECT_TRUE(std::isnan(v[5]));
  double untouched = 7.5;
  VectorD::Fractionalize(&untouched, 0);
  EXPECT_EQ(7.5, untouched);
}

TEST(VectorD, IsEqualAtTheTolerance) {
  struct Case {
    double a, b;
    bool equal;
  };
  // 0.5 + eps is exact in double, so the first row differs by precisely the tolerance and shows
  // that the comparison is strict. NaN must come out unequal, even against NaN.
  const Case cases[] = {
      {0.5, 0.5 + eps, false},
      {0.5, 0.5 + eps / 2, true},
      {-3.0, -3.0, true},
      {0.0, std::nan(""), false},
      {std::nan(""), std::nan(""), false},
      {1.0, 1.0 - eps / 2, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.equal, VectorD::IsEqual(&c.a, &c.b, 1)) << c.a << " vs " << c.b;
  }
  double a = 1.0, b = 2.0;
  // With a zero or negative length no element is compared, so even 1.0 and 2.0 count as equal.
  EXPECT_TRUE(VectorD::IsEqual(&a, &b, 0));
  EXPECT_TRUE(VectorD::IsEqual(&a, &b, -1));
}

TEST(VectorD, IsEqualToAcrossSubclasses) {
  const double values[3] = {1.0, -2.0, 0.25};
  Vector3D three(values);
  VectorXD same = Make({1.0, -2.0, 0.25});
  // Agrees with the others in its first three values, so only the length can tell it apart.
  VectorXD longer = Make({1.0, -2.0, 0.25, 0.0});
  EXPECT_TRUE(three.IsEqualTo(same));
  EXPECT_TRUE(same.IsEqualTo(three));
  EXPECT_FALSE(three.IsEqualTo(longer));
  EXPECT_FALSE(longer.IsEqualTo(three));
  VectorXD e1, e2;
  EXPECT_TRUE(e1.IsEqualTo(e2));
}

TEST(VectorD, InitNInitDivDot) {
  VectorXD v(4);
  const double src[4] = {1.0, -2.0, 3.0, 0.0};
  v.Init(src, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(src[i], v[i]);

  const float fsrc[4] = {0.1f, 2.5f, -3.0f, 1e-3f};
  v.Init(fsrc, 4);
  // Widening keeps the float's rounding: 0.1f does not become the double 0.1, hence the cast.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<double>(fsrc[i]), v[i]);

  VectorXD w = Make({2.0, 4.0, -8.0, 0.5});
  VectorXD n(4);
  n.nInit(w);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(-w[i], n[i]);

  VectorXD q = Make({1.0, 1.0, 1.0, 1.0});
  q.Div(w);
  // Each divisor is a power of two, so the quotients are exact, such as 1 / -8 = -0.125.
  const double inv[4] = {0.5, 0.25, -0.125, 2.0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(inv[i], q[i]);

  // Brute-force sum as the independent truth for the BLAS dot product.
  VectorXD a = Make({1.5, -2.0, 3.0, 4.0});
  double sum = 0.0;
  for (int i = 0; i < 4; ++i) sum += a[i] * w[i];
  // The terms are 3, -8, -24 and 2, giving -27. The comparison allows a few units in the last
  // place, since a BLAS may add in another order.
  EXPECT_DOUBLE_EQ(sum, a.Dot(w));
  VectorXD e1, e2;
  EXPECT_EQ(0.0, e1.Dot(e2));
}

TEST(VectorD, NegatedZerosAreNegativeAndEqual) {
  VectorXD zeros = Make({0.0, 0.0, 0.0});
  VectorXD neg(3);
  neg.nInit(zeros);
  // The sign bit is read directly because -0.0 == 0.0; computing 0 - x would give +0.0 and fail
  // here.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::signbit(neg[i]));
  EXPECT_TRUE(neg.IsEqualTo(zeros));
}

TEST(VectorXDCopy, CopiesOwnTheirValues) {
  VectorXD a = Make({1.0, 2.0, 3.0});
  VectorXD b(a);
  EXPECT_NE(a.Data(), b.Data());
  b[0] = 9.0;
  EXPECT_EQ(1.0, a[0]);

  VectorXD c(5);
  const double* before = c.Data();
  c = a;  // different length: new storage
  EXPECT_EQ(3, c.Dim());
  EXPECT_NE(before, c.Data());
  EXPECT_NE(a.Data(), c.Data());
  EXPECT_TRUE(c.IsEqualTo(a));

  VectorXD d(3);
  const double* kept = d.Data();
  d = a;  // same length: the values are copied into the existing storage
  EXPECT_EQ(kept, d.Data());
  EXPECT_TRUE(d.IsEqualTo(a));

  VectorXD& alias = d;
  // Self-assignment: releasing the storage before copying would lose the values.
  d = alias;
  EXPECT_TRUE(d.IsEqualTo(a));

  VectorXD empty;
  d = empty;
  EXPECT_EQ(0, d.Dim());
  EXPECT_EQ(nullptr, d.Data());
}

TEST(VectorXDCopy, CopyAndAssignmentKeepHolders) {
  VectorXD a = Make({1.0});
  a.refcount_ = 3;
  VectorXD b(a);
  EXPECT_EQ(0, b.refcount_);
  b.refcount_ = 1;
  // The count belongs to the object, not its value: b keeps its 1 although a holds 3.
  b = a;
  EXPECT_EQ(1, b.refcount_);
}

TEST(VectorXDCopy, ResizeGivesZeroedStorageOfTheNewLength) {
  VectorXD v;
  EXPECT_EQ(0, v.Dim());
  EXPECT_EQ(nullptr, v.Data());
  v.Resize(4);
  EXPECT_EQ(4, v.Dim());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(0.0, v[i]);
  // A nonzero mark, so that clearing the values again on a same-length resize would show.
  v[2] = 5.0;
  const double* p = v.Data();
  v.Resize(4);  // same length: untouched
  EXPECT_EQ(p, v.Data());
  EXPECT_EQ(5.0, v[2]);
  v.Resize(0);
  EXPECT_EQ(nullptr, v.Data());
}

TEST(Vector3DCopy, CopyPointsAtItsOwnValues) {
  const double values[3] = {0.1, 0.2, 0.3};
  Vector3D a(values);
  Vector3D b(a);
  EXPECT_EQ(3, b.Dim());
  EXPECT_NE(a.Data(), b.Data());
  // Had the copy taken over a's data pointer, this write would change a[1] as well.
  b[1] = 7.0;
  EXPECT_EQ(0.2, a[1]);

  Vector3D c;
  c = a;
  EXPECT_NE(a.Data(), c.Data());
  EXPECT_TRUE(c.IsEqualTo(a));
  c[0] = -1.0;
  EXPECT_EQ(0.1, a[0]);

  // Held in a list, copies are independent objects with their own counts.
  ObjVector<Vector3D> list;
  list.add(new Vector3D(a));
  // The source already has a count of 1 from the list; had the copy inherited it, the check below
  // would not find 1.
  list.add(new Vector3D(*list[0]));
  (*list[1])[2] = 4.0;
  EXPECT_EQ(0.3, (*list[0])[2]);
  EXPECT_EQ(1, list[1]->refcount_);
}

TEST(VectorDDeath, LengthMismatches) {
  VectorXD three(3), four(4);
  const double src[4] = {0, 0, 0, 0};
  const float fsrc[4] = {0, 0, 0, 0};
  // The array really has four values, so only the vector's length of 3 can trip the assertion.
  EXPECT_DEATH(three.Init(src, 4), AssertMessage("Init", "include/base/VectorD", 67, "dim_ == dim"));
  EXPECT_DEATH(three.Init(fsrc, 4), AssertMessage("Init", "include/base/VectorD", 73, "dim_ == dim"));
  EXPECT_DEATH(three.nInit(four), AssertMessage("nInit", "include/base/VectorD", 79, "dim_ == V.dim_"));
  EXPECT_DEATH(three.Div(four), AssertMessage("Div", "include/base/VectorD", 101, "dim_ == V.dim_"));
  EXPECT_DEATH(three.Dot(four), AssertMessage("Dot", "include/base/VectorD", 107, "dim_ == V.dim_"));
}

}  // namespace
