// Numbers read whole from words: integers, single and double precision.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mem/input/NumberWords.h"

namespace {

// A point, an exponent or trailing text makes a word kNotWhole even where its value is whole, as
// "2.0" and "1e12" show; kTooLarge is kept for plain digits beyond int, on either side of zero.
TEST(NumberWords, IntegersAreDigitsWithinInt) {
  const struct {
    std::string word;
    WordRead read;
    // What the variable holds after the call; 5 is its preset, so a refused word must leave it
    // alone.
    int value;
  } cases[] = {
      {"0", WordRead::kOk, 0},
      {"+17", WordRead::kOk, 17},
      {"-2147483648", WordRead::kOk, -2147483647 - 1},
      {"2147483647", WordRead::kOk, 2147483647},
      {"2147483648", WordRead::kTooLarge, 5},
      {"-2147483649", WordRead::kTooLarge, 5},
      {"99999999999999999999999", WordRead::kTooLarge, 5},
      {"2.5", WordRead::kNotWhole, 5},
      {"1e12", WordRead::kNotWhole, 5},
      {"2.0", WordRead::kNotWhole, 5},
      {"0x10", WordRead::kNotWhole, 5},
      {"12ab", WordRead::kNotWhole, 5},
      {std::string("12\0" "3", 4), WordRead::kNotWhole, 5},
      // A number that begins with its point is a number all the same.
      {".5", WordRead::kNotWhole, 5},
      {"-.5", WordRead::kNotWhole, 5},
      {"+.5e1", WordRead::kNotWhole, 5},
      // Words that do not begin like a number are not read at all.
      {"", WordRead::kNone, 5},
      {"-", WordRead::kNone, 5},
      {".", WordRead::kNone, 5},
      {"-.", WordRead::kNone, 5},
      {".e5", WordRead::kNone, 5},
      {"abc", WordRead::kNone, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    // No accepted row expects 5, so a reader that skipped the assignment would fail too.
    int v = 5;
    EXPECT_EQ(c.read, ReadIntWord(c.word, v));
    EXPECT_EQ(c.value, v);
  }
}

// Each word is read at both precisions because their ranges differ: 1e39 is beyond float's largest
// value, about 3.4e38, but fits double. A value below the smallest normal number counts as too
// small even where a subnormal could hold it, such as 1e-310 in double.
TEST(NumberWords, RealNumbersAreDecimalAndWithinTheirPrecision) {
  const struct {
    std::string word;
    WordRead as_double;
    WordRead as_float;
  } cases[] = {
      {"0.25", WordRead::kOk, WordRead::kOk},
      {"-.5e1", WordRead::kOk, WordRead::kOk},
      {"0e-999", WordRead::kOk, WordRead::kOk},  // 0 written as 0
      {"1e38", WordRead::kOk, WordRead::kOk},
      {"1e39", WordRead::kOk, WordRead::kTooLarge},
      {"-1e-45", WordRead::kOk, WordRead::kTooSmall},
      {"1e-310", WordRead::kTooSmall, WordRead::kTooSmall},
      {"1e400", WordRead::kTooLarge, WordRead::kTooLarge},
      {"inf", WordRead::kOk, WordRead::kOk},  // for the range checks to name
      {"nan", WordRead::kOk, WordRead::kOk},
      {"0x1p3", WordRead::kNotWhole, WordRead::kNotWhole},
      {"1.5x", WordRead::kNotWhole, WordRead::kNotWhole},
      {"1,5", WordRead::kNotWhole, WordRead::kNotWhole},
      {"x", WordRead::kNone, WordRead::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    // Neither preset is the value of a word in the table, so a 7 left after a refusal shows that
    // nothing was stored.
    double d = 7.0;
    float f = 7.0f;
    EXPECT_EQ(c.as_double, ReadDoubleWord(c.word, d));
    EXPECT_EQ(c.as_float, ReadFloatWord(c.word, f));
    if (c.as_double != WordRead::kOk) {
      EXPECT_EQ(7.0, d);  // not taken
    }
    if (c.as_float != WordRead::kOk) {
      EXPECT_EQ(7.0f, f);
    }
  }
  // The loop compares only the outcome of accepted words; here the value is checked as well, -0.5
  // times 10, which is exact in binary.
  double d = 0.0;
  ASSERT_EQ(WordRead::kOk, ReadDoubleWord("-.5e1", d));
  EXPECT_EQ(-5.0, d);
}

// The scanners return how many numbers they stored. A word of kind kNone ends the scan quietly,
// while one that begins like a number but cannot be taken gives -1.
TEST(NumberWords, ScanningStopsAtAWordThatIsNoNumber) {
  int v[5] = {0, 0, 0, 0, 0};
  // "#" ends the scan after two numbers, so the 3 in the comment is not counted although v has
  // room for it.
  EXPECT_EQ(2, ScanIntWords("  225 1 # comment 3", v, 5));
  EXPECT_EQ(225, v[0]);
  EXPECT_EQ(1, v[1]);
  EXPECT_EQ(3, ScanIntWords("1 2 3 4", v, 3));  // at most max words
  std::string bad;
  WordRead why = WordRead::kNone;
  // The 1 before the bad word does not turn the result into a count of 1.
  EXPECT_EQ(-1, ScanIntWords("1 2.5 3", v, 5, &bad, &why));
  EXPECT_EQ("2.5", bad);
  EXPECT_EQ(WordRead::kNotWhole, why);
  double x[3];
  // bad and why still hold the previous failure, so this call must overwrite both.
  EXPECT_EQ(-1, ScanDoubleWords("1 1e999", x, 3, &bad, &why));
  EXPECT_EQ(WordRead::kTooLarge, why);
  EXPECT_EQ("1e999 is too large for double precision, whose largest number is 1.8e+308",
            DescribeBadWord(bad, why, NumberKind::kDouble));
  EXPECT_EQ("2.5 is not a whole number", DescribeBadWord("2.5", WordRead::kNotWhole, NumberKind::kInt));
  // Text without words is no error: the count is 0, not -1.
  EXPECT_EQ(0, ScanDoubleWords("", x, 3));
}

}  // namespace
