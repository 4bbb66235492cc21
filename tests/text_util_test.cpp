// Numbers with uncertainties, the value(su) writer and the small text helpers.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "base/TextUtil.h"
#include "core/Element.h"
#include "mem/input/CifText.h"
#include "mem/MEMParam.h"
#include "mem/input/ConditionsText.h"

namespace {

struct EsdCase {
  const char* text;
  double value;
  double esd;
};

// Expected values written out by hand: the uncertainty counts in units of the
// value's last digit.
const std::vector<EsdCase> kEsdCases = {
    {"1.234(5)", 1.234, 0.005},
    {"5.4321(12)", 5.4321, 0.0012},
    {"90", 90, 0},
    {"12(3)", 12, 3},
    {"1/3", 1.0 / 3.0, 0},
    {"0.5 7", 0.5, 0},
    {"  -0.25(10) rest", -0.25, 0.10},
    {"\t10.5(2)", 10.5, 0.2},
    {"0.12345678(9)", 0.12345678, 0.00000009},
    {"3.(4)", 3, 4},
    {"7.5(", 7.5, 0},
    {"-1/4", -0.25, 0},
    {"12(3.5)", 12, 3.5},
    // An exponent moves the last digit: its characters are no decimal places.
    {"1.25e2(3)", 125, 3},
    {"1.25E3(3)", 1250, 30},
    {"2.5e-1(2)", 0.25, 0.02},
};

TEST(GetValueAndEsd, FloatAndDoubleForms) {
  for (const EsdCase& c : kEsdCases) {
    SCOPED_TRACE(c.text);
    float v = -99, e = -99;
    getValueAndEsd(c.text, v, e);
    EXPECT_FLOAT_EQ(static_cast<float>(c.value), v);
    EXPECT_FLOAT_EQ(static_cast<float>(c.esd), e);
    double dv = -99, de = -99;
    getValueAndEsd(c.text, dv, de);
    EXPECT_NEAR(c.value, dv, 1e-12);
    EXPECT_NEAR(c.esd, de, 1e-12);
  }
}

TEST(GetValueAndEsd, NoNumberLeavesValueAndZeroesEsd) {
  for (const char* text : {"", "   ", "abc", "(5)", "x/2", "1/0", "1/", "/3"}) {
    SCOPED_TRACE(text);
    float v = 42, e = 7;
    getValueAndEsd(text, v, e);
    EXPECT_EQ(42.0f, v);
    EXPECT_EQ(0.0f, e);
  }
  float v = 42, e = 7;
  getValueAndEsd(nullptr, v, e);
  EXPECT_EQ(42.0f, v);
  EXPECT_EQ(0.0f, e);
}

TEST(GetValueAndEsd, OverLongWordIsCutNotOverrun) {
  std::string word = "1." + std::string(60, '1') + "(5)";
  float v = 0, e = 0;
  getValueAndEsd(word.c_str(), v, e);
  EXPECT_FLOAT_EQ(1.1111111f, v);
  EXPECT_EQ(0.0f, e);  // the parenthesis lies beyond the 39 characters read
}

TEST(PutValueAndSu, Layouts) {
  struct Case {
    float value, su;
    int width;
    const char* text;
  };
  const std::vector<Case> cases = {
      {1.23456f, 0.0023f, 10, "  1.235(3)    "},
      {1.23456f, 0.0f, 10, "  1.234560    "},
      {1.23456f, 1e-8f, 10, "  1.234560    "},
      {1.23456f, 0.00015f, 10, "  1.23456(15) "},
      {-12.5f, 0.5f, 8, "-12.5(5)      "},
      {12.0f, 2.0f, 6, "12(2)       "},
      {0.123456f, 1.5e-6f, 10, "  0.123456(2) "},
      // Decimal uncertainties that single precision stores a little high.
      {2.5f, 0.0003f, 10, "  2.5000(3)   "},
      {2.5f, 0.012f, 10, "  2.500(12)   "},
      {2.5f, 0.0121f, 10, "  2.500(13)   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char buf[64];
    int n = putValueAndSu(buf, sizeof buf, c.value, c.su, c.width);
    EXPECT_STREQ(c.text, buf);
    EXPECT_EQ(static_cast<int>(std::string(c.text).size()), n);
  }
}

TEST(PutValueAndSu, NeverWritesPastTheBuffer) {
  char buf[8];
  std::memset(buf, '#', sizeof buf);
  int n = putValueAndSu(buf, 6, 1.23456f, 0.0023f, 10);
  EXPECT_EQ(5, n);
  EXPECT_STREQ("  1.2", buf);
  EXPECT_EQ('#', buf[6]);
}

TEST(TextHelpers, Up2LoAndCaseFreeSearch) {
  char s[] = "P 21/c \xC9 Abc";
  Up2Lo(s);
  EXPECT_STREQ("p 21/c \xC9 abc", s);  // bytes above 127 untouched in the C locale
  const char* text = "Data_Set.MEM";
  EXPECT_EQ(text + 9, strstrNoCase(text, "mem"));
  EXPECT_EQ(text + 0, strstrNoCase(text, "DATA"));
  EXPECT_EQ(nullptr, strstrNoCase(text, "fcf"));
  EXPECT_EQ(text, strstrNoCase(text, ""));
}

// Tags, keywords and element symbols are ASCII and fold as ASCII under any
// locale. The Turkish one lowers 'I' to a dotless i and raises 'i' to a
// dotted capital I, both outside ASCII.
TEST(TextHelpers, CaseFoldingIsAsciiUnderATurkishLocale) {
  const char* const turkish = "tr_TR.ISO-8859-9";
  if (std::setlocale(LC_ALL, turkish) == nullptr) GTEST_SKIP() << turkish << " is not installed (scripts/install-deps.sh)";
  char s[] = "_REFLN_INDEX_H QUIB \xDD";
  Up2Lo(s);
  const std::string lowered = s;
  const bool cif = CifNameIs("_REFLN_INDEX_H", "_refln_index_h") && CifNameContains("_SYMMETRY_EQUIV_POS_AS_XYZ", "_symmetry_equiv_pos");
  const bool reserved = IsCifReservedWord(CifValue{"LOOP_", 0, false}) && IsCifReservedWord(CifValue{"GLOBAL_", 0, false});
  const int quib = static_cast<int>(check_format("run.QUIB"));
  const Element iodine("i"), bismuth("BI");
  const std::string symbols = std::string(iodine.symbol_) + " " + bismuth.symbol_;
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(lowered, "_refln_index_h quib \xDD");  // a byte above 127 stays as it is
  EXPECT_TRUE(cif);
  EXPECT_TRUE(reserved);
  EXPECT_EQ(quib, 1);
  EXPECT_EQ(symbols, "I Bi");
}

TEST(TextHelpers, CheckVersion) {
  struct Case {
    const char* text;
    int major, minor, patch, result;
  };
  const std::vector<Case> cases = {
      {"1.2.3", 1, 2, 3, 0},  {"1.10", 1, 2, 0, 1}, {"0.9.9", 1, 0, 0, -1},
      {"2", 2, 0, 0, 0},      {"2", 1, 9, 9, 1},    {"1.2.3", 1, 2, 4, -1},
      {"", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.result, CheckVersion(c.text, c.major, c.minor, c.patch));
  }
}

}  // namespace
