// The products of direct summation: a slice's table (one row per voxel) with
// the densities and with a value per reflection. Checked against the sums
// written out plainly: exactly, with values whose sums are exact in any
// order, and to the bit with any values, since the order of every sum is
// part of what the products promise (the same bits on every processor).

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mem/engine/TableProducts.h"

namespace {

struct Shape {
  int rows;
  int count;
  long ld;  // at least count: rows of a table cover every list entry
};

// Shapes around the four-row and four-lane steps, with padded rows.
const Shape kShapes[] = {{0, 5, 5}, {1, 1, 1}, {3, 2, 2},  {4, 4, 6},   {5, 7, 7},
                         {9, 3, 8}, {8, 0, 3}, {13, 47, 50}, {17, 9, 9}, {6, 4, 4}};

// A value that is not a round number, from i.
double Irregular(int i) { return 1.0 / (3.0 + i) - 0.07 * (i % 5); }

// sums[r] += the rows' weighted values, four rows at a time in row order
// and the last rows one by one, as the products promise.
void PlainWeightedRows(const std::vector<double>& t, long ld, int rows, int count, const std::vector<double>& w,
                       std::vector<double>& sums) {
  int i = 0;
  for (; i + 4 <= rows; i += 4)
    for (int r = 0; r < count; ++r)
      sums[r] += w[i] * t[i * ld + r] + w[i + 1] * t[(i + 1) * ld + r] + w[i + 2] * t[(i + 2) * ld + r] +
                 w[i + 3] * t[(i + 3) * ld + r];
  for (; i < rows; ++i)
    for (int r = 0; r < count; ++r) sums[r] += w[i] * t[i * ld + r];
}

// out[i] += the row's dot product with v, in four lanes r mod 4 added as
// (0 + 1) + (2 + 3), then the terms past the last whole step of four.
void PlainRowDots(const std::vector<double>& t, long ld, int rows, int count, const std::vector<double>& v,
                  std::vector<double>& out) {
  for (int i = 0; i < rows; ++i) {
    double lane[4] = {0.0, 0.0, 0.0, 0.0};
    const int whole = count - count % 4;
    for (int r = 0; r < whole; ++r) lane[r % 4] += t[i * ld + r] * v[r];
    double tail = 0.0;
    for (int r = whole; r < count; ++r) tail += t[i * ld + r] * v[r];
    out[i] += ((lane[0] + lane[1]) + (lane[2] + lane[3])) + tail;
  }
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(TableProducts, SumsMatchThePlainSumsToTheBit) {
  for (const bool exact : {true, false}) {
    for (const Shape& s : kShapes) {
      SCOPED_TRACE(::testing::Message() << (exact ? "small integers" : "irregular values") << ", rows " << s.rows
                                        << ", count " << s.count << ", ld " << s.ld);
      auto value = [exact](int i) { return exact ? static_cast<double>(i % 7 - 3) : Irregular(i); };
      std::vector<double> table(static_cast<std::size_t>(s.rows * s.ld + 1));
      for (std::size_t k = 0; k < table.size(); ++k) table[k] = value(static_cast<int>(k));
      std::vector<double> weights(s.rows + 1), v(s.count + 1);
      for (int i = 0; i < s.rows; ++i) weights[i] = value(3 * i + 1);
      for (int r = 0; r < s.count; ++r) v[r] = value(5 * r + 2);
      // The products add to what is there.
      std::vector<double> sums(s.count + 1, 0.5), want_sums = sums;
      std::vector<double> dots(s.rows + 1, -0.25), want_dots = dots;
      AddWeightedRows(table.data(), s.ld, s.rows, s.count, weights.data(), sums.data());
      AddRowDots(table.data(), s.ld, s.rows, s.count, v.data(), dots.data());
      if (exact) {
        // Sums of small integers are exact in any order: the naive sums.
        for (int i = 0; i < s.rows; ++i)
          for (int r = 0; r < s.count; ++r) {
            want_sums[r] += weights[i] * table[i * s.ld + r];
            want_dots[i] += table[i * s.ld + r] * v[r];
          }
      } else {
        PlainWeightedRows(table, s.ld, s.rows, s.count, weights, want_sums);
        PlainRowDots(table, s.ld, s.rows, s.count, v, want_dots);
      }
      // Nothing past the shape is touched.
      for (int r = 0; r <= s.count; ++r) EXPECT_TRUE(SameBits(sums[r], want_sums[r])) << "sum " << r;
      for (int i = 0; i <= s.rows; ++i) EXPECT_TRUE(SameBits(dots[i], want_dots[i])) << "dot " << i;
    }
  }
}

}  // namespace
