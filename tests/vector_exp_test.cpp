// The vectorisable exponential of the density kernels against the library's.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "mem/engine/VectorExp.h"

namespace {

// Distance in units in the last place between two finite positive doubles.
int64_t Ulps(double a, double b) {
  int64_t ia, ib;
  std::memcpy(&ia, &a, sizeof ia);
  std::memcpy(&ib, &b, sizeof ib);
  return ia > ib ? ia - ib : ib - ia;
}

TEST(VectorExp, AgreesWithTheLibraryToTwoUlps) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> wide(-708.0, 709.7), narrow(-2.0, 2.0);
  int64_t worst = 0;
  for (int i = 0; i < 200000; ++i) {
    const double x = i % 2 ? wide(rng) : narrow(rng);
    worst = std::max(worst, Ulps(VectorExp(x), std::exp(x)));
  }
  // Multiples of ln 2 and their neighbours, where the reduction changes k.
  for (int k = -1021; k <= 1023; ++k) {
    const double x = k * 0.6931471805599453;
    for (double v : {std::nextafter(x, -1e9), x, std::nextafter(x, 1e9)}) worst = std::max(worst, Ulps(VectorExp(v), std::exp(v)));
  }
  EXPECT_LE(worst, 2);
}

TEST(VectorExp, EdgesOfTheRange) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(VectorExp(0.0), 1.0);
  EXPECT_EQ(VectorExp(-0.0), 1.0);
  EXPECT_LE(Ulps(VectorExp(1.0), std::exp(1.0)), 1);
  EXPECT_EQ(VectorExp(inf), inf);
  EXPECT_EQ(VectorExp(710.0), inf);
  EXPECT_EQ(VectorExp(1e300), inf);
  EXPECT_EQ(VectorExp(-inf), 0.0);
  EXPECT_EQ(VectorExp(-800.0), 0.0);
  EXPECT_TRUE(std::isnan(VectorExp(std::nan(""))));
  // The largest and smallest normal results.
  EXPECT_TRUE(std::isfinite(VectorExp(709.78)));
  EXPECT_LE(Ulps(VectorExp(709.78), std::exp(709.78)), 2);
  EXPECT_LE(Ulps(VectorExp(-708.39), std::exp(-708.39)), 2);
}

}  // namespace
