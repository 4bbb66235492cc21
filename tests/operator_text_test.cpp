// Reading and writing symmetry operators in coordinate-triplet notation.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/MatrixD.h"
#include "core/Matrix4D.h"
#include "symmetry_groups.h"

namespace {

const char* const kXYZ[] = {"x", "y", "z", ""};
const char* const kXYZQ[] = {"x", "y", "z", "q"};

using Rows4 = std::array<std::array<double, 4>, 4>;

// Reads text (copied, since the reader lower-cases it) into a fresh 4x4 matrix.
bool Read(MatrixD& m, const std::string& text, int nrows, const char* const* names = kXYZQ) {
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back('\0');
  return m.SetFromString(buf.data(), names, nrows, false);
}

void ExpectRows(const MatrixD& m, const Rows4& want, const std::string& what) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(want[i][j], m(i, j)) << what << " element (" << i << "," << j << ")";
}

struct ReadCase {
  const char* text;
  int nrows;
  bool rowsMatch;
  Rows4 want;
};

constexpr double k3 = 1.0 / 3.0;

const ReadCase kReadCases[] = {
    {"x,y,z", 3, true, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}},
    {"-y,x-y,z+1/3", 3, true, {{{0, -1, 0, 0}, {1, -1, 0, 0}, {0, 0, 1, k3}, {0, 0, 0, 1}}}},
    {"X,-Y,Z", 3, true, {{{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}},
    // The last constant of a row wins; a repeated name is assigned, not added.
    {"x+1/2+1/4,y,z", 3, true, {{{1, 0, 0, 0.25}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}},
    {"x,x,z", 3, true, {{{1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}},
    {"x, y, z", 3, true, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}},
    {"x,y,z;x+1/2,y,z", 3, true, {{{1, 0, 0, 0.5}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}},
    {"x,y,z+0.33333", 3, true, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, k3}, {0, 0, 0, 1}}}},
    {"x,y,z-0.33333", 3, true, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -0.33333}, {0, 0, 0, 1}}}},
    {"x+0.0833,y+0.6667,z-1", 3, true,
     {{{1, 0, 0, 1.0 / 12}, {0, 1, 0, 2.0 / 3}, {0, 0, 1, -1}, {0, 0, 0, 1}}}},
    {"xy,y,z", 3, true, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}},
    {"2x,1/2y,z/2", 3, true, {{{2, 0, 0, 0}, {0, 0.5, 0, 0}, {0, 0, 0.5, 0}, {0, 0, 0, 1}}}},
    {"-1/2x,+y,-z", 3, true, {{{-0.5, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}}},
    // A lone sign reads nothing; only the first two parts count.
    {"x-,y,z;0,0,1/2;-x,-y,-z", 3, true, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0.5}, {0, 0, 0, 1}}}},
    {"'x' \"y\"\tz", 3, true, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}},
    // Magnetic operators: the fourth row text is the time-reversal sign.
    {"-x,-y,z,-1", 4, true, {{{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, -1}}}},
    {"x,y,z,+1", 4, true, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}},
    // Row counts that do not match the rows asked for are reported; the matrix
    // holds what the text gave, as before.
    {"x + 1/2,y,z", 3, false, {{{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0.5}, {0, 0, 0, 1}}}},
    {"x,y", 3, false, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}}},
    {"x,y,z,-1", 3, false, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}},
    {"x,y,z", 4, false, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}},
    {"x,y,z;1/2,1/2", 3, false, {{{1, 0, 0, 0.5}, {0, 1, 0, 0.5}, {0, 0, 1, 0}, {0, 0, 0, 1}}}},
    {"", 3, false, {{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}}},
    {" ; ", 3, false, {{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}}},
};

TEST(OperatorText, ReadsTableOfTerms) {
  for (const ReadCase& c : kReadCases) {
    MatrixDD m(4, 4);
    EXPECT_EQ(c.rowsMatch, Read(m, c.text, c.nrows)) << c.text;
    ExpectRows(m, c.want, c.text);
  }
}

TEST(OperatorText, LowerCasesTheCallersTextUnlessAskedNotTo) {
  char text[] = "-Y,X-Y,Z+1/3";
  MatrixDD m(4, 4);
  ASSERT_TRUE(m.SetFromString(text, kXYZQ, 3, false));
  EXPECT_STREQ("-y,x-y,z+1/3", text);
  EXPECT_EQ(-1.0, m(0, 1));

  char kept[] = "X,Y,Z";
  ASSERT_TRUE(m.SetFromString(kept, kXYZQ, 3, true));
  EXPECT_STREQ("X,Y,Z", kept);
  EXPECT_EQ(0.0, m(0, 0));  // upper-case X is no name then
}

// The tables read into symmetry operators: a stale operator is fully replaced,
// and products of read operators are the composed operators.
TEST(OperatorText, ReadsIntoSymmetryOperators) {
  Matrix4D a, b, product;
  a.Scale(3, 3, 3);
  a.Translate(0.1, 0.2, 0.3);
  ASSERT_TRUE(Read(a, "-y,x-y,z+1/3", 3));
  ASSERT_TRUE(Read(b, "-x+y,-x,z+2/3,-1", 4));
  product.MgMM(a, b, 'N', 'N', 1.0, 0.0);
  // 3+ after 3-: the identity rotation, the translations added, the sign -1.
  ExpectRows(product, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, -1}}}, "product");
  std::string text;
  product.Convert2String(4, text, kXYZ, ",", 1.0);
  EXPECT_EQ("x,y,z+1,-1", text);  // whole translations are written as they are
}

TEST(OperatorText, ReadsOtherVariableNames) {
  const char* const x123[] = {"x1", "x2", "x3", "x4"};
  MatrixDD m(4, 4);
  // Blank-separated rows, as a BayMEM symmetry block writes them.
  ASSERT_TRUE(Read(m, "-X1 x2+1/2 -x3+1/4", 3, x123));
  ExpectRows(m, {{{-1, 0, 0, 0}, {0, 1, 0, 0.5}, {0, 0, -1, 0.25}, {0, 0, 0, 1}}}, "x1 x2 x3");

  // A change of cell axes with its origin shift after ';'.
  const char* const abc[] = {"a", "b", "c", "q"};
  ASSERT_TRUE(Read(m, "a-b,a+b,c;1/4,0,1/2", 3, abc));
  ExpectRows(m, {{{1, -1, 0, 0.25}, {1, 1, 0, 0}, {0, 0, 1, 0.5}, {0, 0, 0, 1}}}, "a,b,c");
}

TEST(OperatorText, SingleRowReaderAssignsTermsOnly) {
  MatrixDD m(4, 4);
  ASSERT_TRUE(Read(m, "x,y,z", 3));
  m.SetRowFromString(1, "-x+z+1/6", kXYZQ);
  ExpectRows(m, {{{1, 0, 0, 0}, {-1, 1, 1, 1.0 / 6}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, "row 1");
  m.SetRowFromString(2, nullptr, kXYZQ);
  EXPECT_EQ(1.0, m(2, 2));
}

// Writes one value with one name through the row writer of a 1x1 matrix.
std::string Term(double value, const char* name) {
  MatrixDD m(1, 1);
  m(0, 0) = value;
  const char* const names[] = {name};
  std::string out = "[";
  m.Row2String(0, out, names, 1.0);
  return out;
}

TEST(OperatorText, WritesTableOfTerms) {
  struct {
    double value;
    const char* name;
    const char* want;
  } cases[] = {
      {1.5, "x", "[3/2x"},       {-1.5, "x", "[-3/2x"},    {-0.5, "x", "[-1/2x"},
      {-1, "y", "[-y"},          {2, "x", "[2x"},          {0.3, "x", "[0.3x"},
      {1.0 / 3, "", "[1/3"},     {-0.25, "", "[3/4"},      {1.5, "", "[1/2"},
      {1, "", "[1"},             {-1, "", "[-1"},          {0.9999999, "", "[1/1"},
      {5.0 / 432, "", "[5/432"}, {2.0 + 1.0 / 6, "x", "[13/6x"}, {1e-8, "x", "[0"},
      {0.5, nullptr, "[0"},      {-7.0 / 8, "", "[1/8"},  {-2.25, "", "[3/4"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, Term(c.value, c.name)) << c.value;
}

TEST(OperatorText, WritesRowsAndColumns) {
  MatrixDD m(4, 4);
  ASSERT_TRUE(Read(m, "-y,x-y,z+1/3", 3));
  std::string out = "stale";
  m.Convert2String(3, out, kXYZ, ",", 1.0);
  EXPECT_EQ("-y,x-y,z+1/3", out);
  m.Convert2String(3, out, kXYZ, ", ", -1.0);
  EXPECT_EQ("y, -x+y, -z+2/3", out);

  // Columns: the image of each axis, then the translations unscaled.
  const char* const abc[] = {"a", "b", "c", ""};
  m.ConvertCol2String(4, out, abc, ",", 1.0);
  EXPECT_EQ("b,-a-b,c; 0,0,1/3", out);
  m.ConvertCol2String(4, out, abc, ",", 2.0);
  EXPECT_EQ("2b,-2a-2b,2c; 0,0,1/3", out);

  // A negative constant is reduced into [0, 1) and joined with '+'.
  ASSERT_TRUE(Read(m, "x-0.25,0,0", 3));
  m.Convert2String(3, out, kXYZ, ",", 1.0);
  EXPECT_EQ("x+3/4,0,0", out);

  // A null name drops its term.
  const char* const noY[] = {"x", nullptr, "z", ""};
  ASSERT_TRUE(Read(m, "x-y,y,z", 3));
  m.Convert2String(3, out, noY, ",", 1.0);
  EXPECT_EQ("x,0,z", out);

  MatrixDD id(4, 4);
  ASSERT_TRUE(Read(id, "x,y,z", 3));
  m.Convert2String(0, out, kXYZ, ",", 1.0);
  EXPECT_EQ("", out);
  id.Convert2String(4, out, kXYZ, ",", 1.0);
  EXPECT_EQ("x,y,z,1", out);
}

// ---- Real operator sets (symmetry_groups.h) ----

// An affine operator with its translation reduced into [0, 1), keyed exactly:
// rotation entries are integers and translations multiples of 1/24.
using OpKey = std::array<int, 12>;

OpKey Key(const double r[3][3], const double t[3]) {
  OpKey k{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) k[3 * i + j] = static_cast<int>(std::lround(r[i][j]));
    double f = t[i] - std::floor(t[i]);
    k[9 + i] = static_cast<int>(std::lround(24 * f)) % 24;
  }
  return k;
}

std::vector<OpKey> Parse(const std::vector<std::string>& texts) {
  std::vector<OpKey> ops;
  for (const std::string& text : texts) {
    MatrixDD m(4, 4);
    EXPECT_TRUE(Read(m, text, 3)) << text;
    double r[3][3], t[3];
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) r[i][j] = m(i, j);
      t[i] = m(i, 3);
      // Every translation read from a table is an exact twelfth.
      EXPECT_EQ(std::lround(12 * t[i]) / 12.0, t[i]) << text;
    }
    EXPECT_EQ(1.0, m(3, 3));
    ops.push_back(Key(r, t));
  }
  return ops;
}

OpKey Compose(const OpKey& a, const OpKey& b) {
  double r[3][3], t[3];
  for (int i = 0; i < 3; ++i) {
    t[i] = a[9 + i] / 24.0;
    for (int j = 0; j < 3; ++j) {
      r[i][j] = 0;
      for (int k = 0; k < 3; ++k) r[i][j] += a[3 * i + k] * b[3 * k + j];
      t[i] += a[3 * i + j] * (b[9 + j] / 24.0);
    }
  }
  return Key(r, t);
}

void ExpectClosedGroup(const std::vector<OpKey>& ops, std::size_t order) {
  const std::set<OpKey> set(ops.begin(), ops.end());
  ASSERT_EQ(order, set.size()) << "operators repeat";
  for (const OpKey& a : ops)
    for (const OpKey& b : ops) ASSERT_TRUE(set.count(Compose(a, b))) << "product leaves the set";
}

TEST(OperatorText, ScrewAxis61IsClosed) { ExpectClosedGroup(Parse(kP61), 6); }

TEST(OperatorText, Fd3mWithCentringIsClosed) {
  std::vector<OpKey> ops = Parse(kFd3m);
  const double centring[3][3] = {{0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
  const std::size_t n = ops.size();
  for (const auto& c : centring) {
    for (std::size_t i = 0; i < n; ++i) {
      OpKey k = ops[i];
      for (int j = 0; j < 3; ++j) k[9 + j] = (k[9 + j] + static_cast<int>(24 * c[j])) % 24;
      ops.push_back(k);
    }
  }
  ExpectClosedGroup(ops, 192);
}

// ---- Writer to reader ----

void ExpectRoundTrip(const MatrixD& m, int nrows) {
  std::string text;
  m.Convert2String(nrows, text, kXYZ, ",", 1.0);
  MatrixDD back(4, 4);
  EXPECT_TRUE(Read(back, text, nrows)) << text;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double want = m(i, j);
      // The writer reduces fractional translations into [0, 1) (whole ones are
      // written as they are); reducing here may round in the last bit.
      if (j == 3 && i < 3 && want != std::floor(want)) {
        want -= std::floor(want);
        EXPECT_NEAR(want, back(i, j), 1e-15) << text << " element (" << i << "," << j << ")";
        continue;
      }
      EXPECT_EQ(want, back(i, j)) << text << " element (" << i << "," << j << ")";
    }
}

TEST(OperatorText, WriterOutputReadsBack) {
  std::vector<std::string> texts = kFd3m;
  texts.insert(texts.end(), kP61.begin(), kP61.end());
  for (const std::string& text : texts) {
    MatrixDD m(4, 4);
    ASSERT_TRUE(Read(m, text, 3));
    ExpectRoundTrip(m, 3);
  }
  MatrixDD mag(4, 4);
  ASSERT_TRUE(Read(mag, "-y,x,z+1/4,-1", 4));
  ExpectRoundTrip(mag, 4);

  // Random operators with half-integer coefficients and translations in
  // 1/24 or 1/432 steps, the latter beyond the twelfths the reader snaps.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> coef(-4, 4), t24(-30, 30), t432(0, 431);
  for (int trial = 0; trial < 500; ++trial) {
    MatrixDD m(4, 4);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) m(i, j) = 0;
    m(3, 3) = 1;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) m(i, j) = coef(rng) / 2.0;
      m(i, 3) = (trial % 2) ? t24(rng) / 24.0 : t432(rng) / 432.0;
    }
    ExpectRoundTrip(m, 3);
  }
}

}  // namespace
