#pragma once
// An exponential for loops over whole density slices. The library's exp is a
// call per value; this one is straight-line arithmetic, so that the compiler
// turns a loop of it into vector instructions. It agrees with the correctly
// rounded value to within two units in the last place.
//
// x = k ln2 + r with |r| <= ln2/2; exp(r) by its Taylor series to degree 13
// (truncation below 1e-17 relative); 2^k applied as two exact powers of two.
// Results below the smallest normal double (x < -708.39) are 0, as the
// program's flush-to-zero arithmetic would make them anyway; x > 709.78
// gives infinity; a NaN stays NaN.

#include <cstdint>
#include <cstring>

namespace vector_exp {

inline int64_t Bits(double v) {
  int64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

inline double Value(int64_t b) {
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// a where mask is all ones, b where it is 0: a select without a branch, which
// keeps the arithmetic before it unconditional.
inline double Select(int64_t mask, double a, double b) { return Value((Bits(a) & mask) | (Bits(b) & ~mask)); }

}  // namespace vector_exp

inline double VectorExp(double x) {
  using namespace vector_exp;
  constexpr double kLog2e = 1.4426950408889634;
  constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer
  constexpr double kLn2Hi = 6.93147180369123816490e-01;
  constexpr double kLn2Lo = 1.90821492927058770002e-10;
  constexpr double kMin = -708.3964185322641;  // ln of the smallest normal double
  constexpr double kMax = 709.782712893384;    // ln of the largest double
  constexpr int64_t kInfBits = 0x7ff0000000000000LL;
  // Quiet comparisons: no floating-point exception for a NaN.
  const int64_t low = -static_cast<int64_t>(__builtin_isless(x, kMin));
  const int64_t high = -static_cast<int64_t>(__builtin_isgreater(x, kMax));
  const double xc = Select(low, kMin, Select(high, kMax, x));
  const double t = xc * kLog2e + kShift;
  const double kd = t - kShift;
  const double r = (xc - kd * kLn2Hi) - kd * kLn2Lo;
  double p = 1.0 / 6227020800.0;  // 1/13!
  p = p * r + 1.0 / 479001600.0;
  p = p * r + 1.0 / 39916800.0;
  p = p * r + 1.0 / 3628800.0;
  p = p * r + 1.0 / 362880.0;
  p = p * r + 1.0 / 40320.0;
  p = p * r + 1.0 / 5040.0;
  p = p * r + 1.0 / 720.0;
  p = p * r + 1.0 / 120.0;
  p = p * r + 1.0 / 24.0;
  p = p * r + 1.0 / 6.0;
  p = p * r + 0.5;
  p = p * r + 1.0;
  p = p * r + 1.0;
  // k sits in the low bits of t; split it so that each half is a normal
  // power of two across the whole range k = -1022 .. 1024.
  const int64_t k = Bits(t) - Bits(kShift);
  const int64_t k1 = k >> 1;
  const int64_t k2 = k - k1;
  const double y = p * Value(static_cast<int64_t>(static_cast<uint64_t>(k1 + 1023) << 52)) *
                   Value(static_cast<int64_t>(static_cast<uint64_t>(k2 + 1023) << 52));
  const int64_t yb = (Bits(y) & ~(low | high)) | (kInfBits & high);
  return Value(yb);
}
