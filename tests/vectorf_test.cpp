// Single-precision vectors: tolerance comparisons, fractional reduction,
// distance, copies that own their values, and the length assertion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "assert_message.h"
#include "core/VectorF.h"

namespace {

ThreadsafeDeathTests death_tests;

TEST(VectorF, EqualityTolerance) {
  struct Case {
    float a, b;
    bool equal;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {0.0f, 5e-7f, true},   {0.0f, 2e-6f, false},  {0.0f, -9e-7f, true},
      {1.0f, 1.0000012f, false},
      {0.25f, 0.25f, true},  {nan, nan, false},     {nan, 0.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " vs " << c.b);
    EXPECT_EQ(c.equal, VectorF::IsEqual(&c.a, &c.b, 1));
    EXPECT_EQ(c.equal, VectorF::IsEqual(&c.b, &c.a, 1));
  }
  const float x[2] = {1, 2}, y[2] = {5, 6};
  EXPECT_TRUE(VectorF::IsEqual(x, y, 0));
  EXPECT_TRUE(VectorF::IsEqual(x, y, -1));
}

TEST(VectorF, IsEqualToComparesLengthsFirst) {
  float three[3] = {1, 2, 3}, four[4] = {1, 2, 3, 4};
  VectorF a(three, 3), b(four, 4), c(four, 3);
  EXPECT_FALSE(a.IsEqualTo(b));
  EXPECT_TRUE(a.IsEqualTo(c));
  VectorXF empty1, empty2;
  EXPECT_TRUE(empty1.IsEqualTo(empty2));
  Vector3F v3(three);
  EXPECT_TRUE(v3.IsEqualTo(a));
}

TEST(VectorF, Fractionalize) {
  struct Case {
    float in, out;
  };
  const Case cases[] = {
      {-0.25f, 0.75f},    {2.5f, 0.5f},    {3.0000005f, 0.0f}, {-1e-7f, 0.0f},
      {1.0000001f, 0.0f}, {0.9999995f, 0.0f}, {0.3f, 0.3f},     {-2.0f, 0.0f},
      {0.999f, 0.999f},   {2e-6f, 2e-6f},
  };
  for (const Case& c : cases) {
    float v = c.in;
    VectorF::Fractionalize(&v, 1);
    EXPECT_EQ(c.out, v) << "from " << c.in;
    EXPECT_LE(0.0f, v);
    EXPECT_LT(v, 1.0f);
  }
  // The member form works on the vector's own values; NaN stays NaN.
  VectorXF v(3);
  v[0] = -0.25f;
  v[1] = std::numeric_limits<float>::quiet_NaN();
  v[2] = 7.125f;
  v.Fractionalize();
  EXPECT_EQ(0.75f, v[0]);
  EXPECT_TRUE(std::isnan(v[1]));
  EXPECT_EQ(0.125f, v[2]);
}

TEST(VectorF, Distance) {
  const float a[3] = {0, 0, 0}, b[3] = {3, 4, 0};
  EXPECT_EQ(5.0f, Distance(a, b, 3));
  EXPECT_EQ(0.0f, Distance(a, b, 0));
  EXPECT_EQ(0.0f, Distance(a, b, -2));
  // Against a double-precision sum of a longer vector.
  float p[50], q[50];
  double sum = 0.0;
  for (int i = 0; i < 50; ++i) {
    p[i] = std::sin(0.3f * i);
    q[i] = std::cos(0.7f * i);
    sum += (double(p[i]) - q[i]) * (double(p[i]) - q[i]);
  }
  EXPECT_NEAR(std::sqrt(sum), Distance(p, q, 50), 1e-5);
}

TEST(VectorF, CloneViewsTheSourceValues) {
  // A clone shares the values of its source: changing the source changes
  // what the clone reads, and the clone frees nothing when it goes (the
  // source, destroyed after it, frees its own storage once).
  Vector3F src;
  src[0] = 0.5f;
  src[1] = -1.0f;
  src[2] = 2.0f;
  {
    std::unique_ptr<VectorF> clone(src.Clone(0));
    EXPECT_EQ(src.Data(), clone->Data());
    ASSERT_EQ(3, clone->Dim());
    EXPECT_EQ(0, clone->refcount_);
    src[0] = 9.0f;
    EXPECT_EQ(9.0f, (*clone)[0]);
    EXPECT_EQ(-1.0f, (*clone)[1]);
    (*clone)[2] = 4.0f;
    EXPECT_EQ(4.0f, src[2]);
  }
  EXPECT_EQ(9.0f, src[0]);

  VectorXF big(1000);
  for (int i = 0; i < 1000; ++i) big[i] = static_cast<float>(i);
  {
    std::unique_ptr<VectorF> c2(big.Clone(7));
    EXPECT_EQ(big.Data(), c2->Data());
    EXPECT_EQ(1000, c2->Dim());
    EXPECT_TRUE(c2->IsEqualTo(big));
  }
  // The array is still the source's, whole.
  EXPECT_EQ(999.0f, big[999]);

  // An owning copy is a VectorXF of the values.
  VectorXF copy(src);
  EXPECT_NE(src.Data(), copy.Data());
  EXPECT_TRUE(copy.IsEqualTo(src));
}

TEST(VectorF, CopiesAndAssignment) {
  const float v[3] = {1.5f, 2.5f, 3.5f};
  Vector3F a(v);
  a.refcount_ = 4;
  Vector3F b(a);
  EXPECT_EQ(0, b.refcount_);
  EXPECT_NE(a.Data(), b.Data());
  EXPECT_TRUE(b.IsEqualTo(a));

  VectorXF x(5);
  x = a;  // takes the other vector's length and values
  EXPECT_EQ(3, x.Dim());
  EXPECT_TRUE(x.IsEqualTo(a));
  VectorXF y(x);
  EXPECT_NE(x.Data(), y.Data());
  EXPECT_TRUE(y.IsEqualTo(x));
  VectorXF& self = y;
  y = self;
  EXPECT_TRUE(y.IsEqualTo(x));

  VectorXF empty;
  EXPECT_EQ(0, empty.Dim());
  EXPECT_EQ(nullptr, empty.Data());
}

TEST(VectorF, InitializeChecksTheLength) {
  const float four[4] = {1, 2, 3, 4};
  Vector3F a;
  a.Initialize(four, 3);
  EXPECT_EQ(3.0f, a[2]);
  EXPECT_DEATH(a.Initialize(four, 4),
               "Assertion failed in function Initialize, file include/core/VectorF, line [0-9]+: dim_ == dim");
}

}  // namespace
