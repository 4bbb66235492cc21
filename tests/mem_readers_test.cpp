// The "mem", "mep" and "fos" readers on small hand-written data sets: one
// data set per rule, one per refusal, the symmetry expansion of the list, and
// the example data sets of the source tree.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/IO.h"
#include "base/StructureFactor.h"
#include "core/SpaceGroup.h"
#include "core/UnitCell.h"
#include "mem/MEMData3D.h"
#include "print_capture.h"
#include "reader_fixture.h"
#include "test_files.h"

namespace {

// The text captured from the readers' printing, shared by all tests here. The loops over refusals
// clear it before each read; otherwise a message left by an earlier row could satisfy the search
// of a later one.
std::string& g_printed = print_capture::Text();

// The line end is appended after the last line too, so the joined text closes with one. The CR LF
// test passes "\r\n" as the second argument.
std::string Join(const std::vector<std::string>& lines, const char* end = "\n") {
  std::string text;
  for (const std::string& l : lines) text += l + end;
  return text;
}

// A P1 data set: line numbers 1 to 14 as the comments give them.
std::vector<std::string> BaseMem() {
  return {
      "Two reflections, one group, one unobserved",  // 1 title
      "4.0 4.4 4.8 88 95 92",                        // 2 cell
      "P 1",                                         // 3 free line
      "1 1 8 8 8",                                   // 4 group, setting, grid
      "14.0 0",                                      // 5 F000, lambda
      "2",                                           // 6 NREF1
      "1 0 0 5.0 1.0 0.5",                           // 7
      "0 1 0 4.0 0.0 2.0",                           // 8
      "1",                                           // 9 groups
      "2",                                           // 10 size
      "0 0 1 7.0 0.5",                               // 11 first member, G, sigma(G)
      "1 1 0",                                       // 12
      "1",                                           // 13 NREF3
      "2 2 2",                                       // 14
  };
}

std::vector<std::string> BaseFos() {
  return {
      "fos title",       // 1
      "5 5 5 90 90 90",  // 2
      "P 1",             // 3
      "8 8 8 1 1",       // 4 grid, group, setting
      "1.0 0.1",         // 5 s1 s2
      "30.0 0 0",        // 6 F000+ F000- lambda
      "2",               // 7 NREF1
      "1 0 0 4.0 1.0 5.0 100.0",      // 8 h k l A B T Io
      "0 1 0 2.0 0.0 3.0 0.0 2",      // 9 Io = 0, weight 2
      "1",               // 10 groups
      "1",               // 11 size
      "1 1 1 6.0 0.5",   // 12
      "0",               // 13 NREF3
  };
}

// Copies the three indices of entry i of the reflection's hkl_ list. With the default i = 0 the
// tests expect the indices as written in the data set.
std::vector<int> Indices(const StructureFactor* sf, std::size_t i = 0) {
  const int* h = sf->hkl_[i];
  return {h[0], h[1], h[2]};
}

// V = abc sqrt(1 - cos^2 al - cos^2 be - cos^2 ga + 2 cos al cos be cos ga), angles in degrees,
// worked out apart from the reader's own matrix. Three right angles leave abc; three angles of 120
// give 1 - 0.75 - 0.25 = 0, the flat cell that the refusal table uses.
double ClosedFormVolume(double a, double b, double c, double al, double be, double ga) {
  const double r = 3.141592653589793 / 180.0;
  const double ca = std::cos(al * r), cb = std::cos(be * r), cg = std::cos(ga * r);
  return a * b * c * std::sqrt(1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg);
}

// Wraps the fixture's Read so that the extension defaults to "mem"; tests of other formats name
// theirs. The type is a plain int, which lets a test pass numbers that have no reader.
class Readers : public ReaderTest {
 protected:
  bool Read(MEMData3D& d, const std::string& text, int type, const char* ext = "mem") {
    return ReaderTest::Read(d, text, type, ext);
  }
};

// ------------------------------------------------------------------ "mem"

TEST_F(Readers, MemDataSetFillsCellListAndWeights) {
  MEMData3D d;
  std::vector<std::string> lines = BaseMem();
  lines[7] = "2 0 3.0 4.0 -2.0 0.25 -2";  // weight column -2
  ASSERT_TRUE(Read(d, Join(lines), 3)) << g_printed;
  EXPECT_STREQ(d.title_, "Two reflections, one group, one unobserved");
  EXPECT_FLOAT_EQ(d.cell_.latticeParam_[1], 4.4f);
  EXPECT_FLOAT_EQ(d.cell_.latticeParam_[5], 92.0f);
  EXPECT_EQ(d.grid_[0], 8);
  EXPECT_EQ(d.grid_[2], 8);
  EXPECT_EQ(d.f000_pos_, 14.0);
  EXPECT_EQ(d.f000_neg_, 0.0);
  EXPECT_EQ(d.nref1_, 2);
  EXPECT_EQ(d.nref2_, 2);
  EXPECT_EQ(d.ngroups_, 1);
  EXPECT_EQ(d.nref3_, 1);
  EXPECT_EQ(d.nlead_, 0);
  // Two singles, two group members and one unobserved reflection, in that order: entry 2 is the
  // first group member and entry 4 the unobserved one.
  ASSERT_EQ(d.reflections_.size(), 5u);
  EXPECT_EQ(Indices(d.reflections_[0]), (std::vector<int>{1, 0, 0}));
  EXPECT_EQ(Indices(d.reflections_[1]), (std::vector<int>{2, 0, 3}));
  EXPECT_EQ(Indices(d.reflections_[2]), (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(Indices(d.reflections_[4]), (std::vector<int>{2, 2, 2}));
  EXPECT_EQ(d.fobs_re_[1], 4.0);
  EXPECT_EQ(d.fobs_im_[1], -2.0);
  // w = E / sigma^2; the weight factor is the absolute weight column (1 when
  // the column is absent).
  EXPECT_DOUBLE_EQ(d.weight_[0], 1.0 / 0.25);
  // Sigma 0.25 with E left at 1 gives 16. The weight column does not enter here; it goes to
  // adhoc_weight_ as a separate factor.
  EXPECT_DOUBLE_EQ(d.weight_[1], 1.0 / 0.0625);
  EXPECT_EQ(d.adhoc_weight_[0], 1.0);
  EXPECT_EQ(d.adhoc_weight_[1], 2.0);
  // The cell volume and the voxel volume.
  const double v = ClosedFormVolume(4.0, 4.4, 4.8, 88, 95, 92);
  EXPECT_NEAR(d.cell_.ortho_.Determinant(), v, v * 1e-6);
  // The grid is 8 x 8 x 8, so one voxel is the cell volume over 512.
  EXPECT_NEAR(d.voxel_volume_, v / 512.0, v / 512.0 * 1e-6);
}

TEST_F(Readers, MemWeightsScaleWithE) {
  MEMData3D d;
  // E has to be set before the read, because the weights are worked out while the list is read.
  // With E = 2.5 and sigma 0.5 each of the three checks below expects 10.
  d.param_.coef_E_ = 2.5f;
  ASSERT_TRUE(Read(d, Join(BaseMem()), 3)) << g_printed;
  EXPECT_DOUBLE_EQ(d.weight_[0], 2.5 / 0.25);
  EXPECT_DOUBLE_EQ(d.weight_[2], 2.5 / 0.25);  // group members: E / sigma(G)^2
  EXPECT_DOUBLE_EQ(d.gweight_[0], 2.5 / 0.25);
}

TEST_F(Readers, MemGroupsAndUnobservedReflections) {
  MEMData3D d;
  std::vector<std::string> lines = BaseMem();
  lines[8] = "2";
  // Index 12 held the NREF3 line; the new group goes in front of it and pushes it to index 14,
  // which the next statement sets to 2. The second group has one member, so that line is also its
  // first and carries G and sigma(G).
  lines.insert(lines.begin() + 12, {"1", "1 1 1 3.0 0.25"});
  lines[14] = "2";
  lines.push_back("3 0 0");
  ASSERT_TRUE(Read(d, Join(lines), 3)) << g_printed;
  EXPECT_EQ(d.ngroups_, 2);
  EXPECT_EQ(d.nref2_, 3);
  EXPECT_EQ(d.group_size_, (std::vector<int>{2, 1}));
  EXPECT_EQ(d.gobs_[0], 7.0);
  EXPECT_EQ(d.gobs_[1], 3.0);
  // 1/0.5^2 = 4 for the first group and 1/0.25^2 = 16 for the second, with E at 1.
  EXPECT_DOUBLE_EQ(d.gweight_[0], 4.0);
  EXPECT_DOUBLE_EQ(d.gweight_[1], 16.0);
  // Singles, then the members group after group.
  const double w[5] = {4.0, 0.25, 4.0, 4.0, 16.0};
  // Entries 0 and 1 are the singles, 1/0.5^2 = 4 and 1/2^2 = 0.25; entries 2 and 3 take the weight
  // of group 1 and entry 4 that of group 2. Member lines have no weight column, so their factor
  // must be 1.
  for (int i = 0; i < 5; ++i) {
    EXPECT_DOUBLE_EQ(d.weight_[i], w[i]) << i;
    if (i >= 2) {
      EXPECT_EQ(d.adhoc_weight_[i], 1.0) << i;
    }
  }
  EXPECT_EQ(d.group_mult_.size(), 2u);
  EXPECT_EQ(d.nref3_, 2);
  EXPECT_EQ(d.unobs_re_.size(), 2u);
  EXPECT_EQ(d.unobs_sigma_.size(), 2u);
  ASSERT_EQ(d.reflections_.size(), 2u + 3u + 2u);
  // Entry 4 follows 2 singles and the 2 members of group 1, so it is the one member of group 2.
  // The unobserved reflections take entries 5 and 6.
  EXPECT_EQ(Indices(d.reflections_[4]), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(Indices(d.reflections_[6]), (std::vector<int>{3, 0, 0}));
}

TEST_F(Readers, MemTwoChannelsAndLambda) {
  MEMData3D d;
  // Two different starting values show whether the read replaced lambda_ and lambda1_ or left each
  // as it was.
  d.param_.lambda_ = 0.123;
  d.param_.lambda1_ = 0.456;
  std::vector<std::string> lines = BaseMem();
  // Type 4 reads three numbers here, F000+, F000- and lambda; with type 3 the second number of
  // this line is lambda.
  lines[4] = "30.0 -5.0 0.002";
  ASSERT_TRUE(Read(d, Join(lines), 4)) << g_printed;
  EXPECT_EQ(d.f000_pos_, 30.0);
  EXPECT_EQ(d.f000_neg_, -5.0);
  EXPECT_EQ(d.param_.lambda_, 0.002);
  EXPECT_EQ(d.param_.lambda1_, 0.002);

  // Lambda 0 keeps the lambda of the conditions.
  MEMData3D z;
  z.param_.lambda_ = 0.123;
  z.param_.lambda1_ = 0.456;
  ASSERT_TRUE(Read(z, Join(BaseMem()), 3)) << g_printed;
  EXPECT_EQ(z.param_.lambda_, 0.123);
  EXPECT_EQ(z.param_.lambda1_, 0.456);
}

TEST_F(Readers, GridZeroTakesTheSuggestedGrid) {
  MEMData3D d;
  d.param_.grid_spacing_ = 0.25;
  std::vector<std::string> lines = BaseMem();
  lines[3] = "1 1 0 0 0";
  ASSERT_TRUE(Read(d, Join(lines), 3)) << g_printed;
  // The expected grid is computed on a separate cell with the same parameters, group, setting and
  // spacing. The symmetry operators are created before CalcGridNo is asked for the divisions.
  UnitCell cell;
  cell.Initialize();
  const float p[6] = {4.0f, 4.4f, 4.8f, 88.0f, 95.0f, 92.0f};
  for (int i = 0; i < 6; ++i) cell.latticeParam_[i] = p[i];
  ASSERT_EQ(cell.setSpgNumber(1, 1), 1);
  ASSERT_TRUE(cell.createSymmetryOP());
  int want[3] = {0, 0, 0};
  ASSERT_TRUE(cell.CalcGridNo(want, 0.25f));
  EXPECT_EQ(d.grid_[0], want[0]);
  EXPECT_EQ(d.grid_[1], want[1]);
  EXPECT_EQ(d.grid_[2], want[2]);
  // The base data set has 8 divisions, so a larger number shows that the comparison is not met by
  // a grid of 8.
  EXPECT_GT(want[0], 8);
  const double v = ClosedFormVolume(4.0, 4.4, 4.8, 88, 95, 92);
  // The tolerance is a fraction of the cell volume, not of the voxel volume: relative to one voxel
  // it is 1e-9 times the number of grid points.
  EXPECT_NEAR(d.voxel_volume_, v / (double(want[0]) * want[1] * want[2]), v * 1e-9);
}

// Counts are decimal whatever their leading zeros: 010 is ten.
TEST_F(Readers, CountsAreDecimal) {
  MEMData3D d;
  std::vector<std::string> lines = BaseMem();
  // Keeps the title to the F000 line; the counts and lists are built anew below.
  lines.resize(5);
  // Read as octal, 010 would be 8, and the ninth reflection line would then be taken for the group
  // count. Ten reflections must come back.
  lines.push_back("010");
  for (int i = 1; i <= 10; ++i) lines.push_back(std::to_string(i) + " 0 0 1.0 0.0 0.5");
  lines.push_back("0");
  lines.push_back("003");
  for (int i = 1; i <= 3; ++i) lines.push_back("0 " + std::to_string(i) + " 0");
  ASSERT_TRUE(Read(d, Join(lines), 3)) << g_printed;
  EXPECT_EQ(d.nref1_, 10);
  EXPECT_EQ(d.nref3_, 3);
}

// Comment and blank lines may stand anywhere; lines may end in CR LF; the
// file may end without its group and unobserved items.
TEST_F(Readers, CommentsBlankLinesAndLineEnds) {
  MEMData3D d;
  std::vector<std::string> lines = BaseMem();
  // Cuts the set after the second reflection, so neither a group count nor an unobserved count
  // follows.
  lines.resize(8);
  // The three lines land between reflection 1 and reflection 2, so skipping has to work inside a
  // list too. A line of blanks alone counts as blank, and the # may be indented.
  lines.insert(lines.begin() + 7, {"# a comment inside the list", "   ", "  # indented comment"});
  // Inserted last because it moves every index up by one. The title must still be found behind it.
  lines.insert(lines.begin(), "# leading comment");
  ASSERT_TRUE(Read(d, Join(lines, "\r\n"), 3)) << g_printed;
  EXPECT_STREQ(d.title_, "Two reflections, one group, one unobserved");
  EXPECT_EQ(d.nref1_, 2);
  EXPECT_EQ(d.ngroups_, 0);
  EXPECT_EQ(d.nref3_, 0);
  // Without groups there is no group array at all, so code that uses gobs_ has to look at ngroups_
  // first.
  EXPECT_EQ(d.gobs_, nullptr);
}

TEST_F(Readers, MepTypeSetsTheCompletionFlag) {
  MEMData3D d;
  EXPECT_EQ(d.param_.hkl0_flag_, 0);
  // The same text as for type 3 is read under type 8; what the test looks for is the flag, which
  // is 0 before the read and 1 after it.
  ASSERT_TRUE(Read(d, Join(BaseMem()), 8, "mep")) << g_printed;
  EXPECT_EQ(d.param_.hkl0_flag_, 1);
}

TEST_F(Readers, TypesWithoutAReaderGiveFalse) {
  // The text itself is valid "mem" data, so the refusal can come from the type alone. A refused
  // type must also leave the reflection list empty.
  for (int type : {0, 1, 2, 9, 11, -1}) {
    MEMData3D d;
    EXPECT_FALSE(Read(d, Join(BaseMem()), type)) << type;
    EXPECT_TRUE(d.reflections_.empty());
  }
}

// The entry's exit prompt follows; the reader does not wait itself.
TEST_F(Readers, MissingFileIsReportedWithoutAPrompt) {
  MEMData3D d;
  // Path and type are set by hand and ReadFobs is called directly, since the path must name a file
  // that does not exist.
  d.param_.data_path_ = dir_ + "/absent.mem";
  d.param_.type_ = DataSetType::kMem;
  EXPECT_FALSE(d.ReadFobs());
  // Whole-text equality, not a search: one further printed character, such as a prompt, fails the
  // test. It relies on the captured text being empty at the start.
  EXPECT_EQ(g_printed, "Input file could not be opened.\n" + dir_ + "/absent.mem\n");
}

// ------------------------------------------------------------------ "fos"

TEST_F(Readers, FosWeightsAndCaution) {
  MEMData3D d;
  d.param_.coef_E_ = 2.0f;
  ASSERT_TRUE(Read(d, Join(BaseFos()), 5, "fos")) << g_printed;
  EXPECT_EQ(d.grid_[0], 8);
  EXPECT_EQ(d.f000_pos_, 30.0);
  EXPECT_EQ(d.nref1_, 2);
  EXPECT_EQ(d.fobs_re_[0], 4.0);
  EXPECT_EQ(d.fobs_im_[0], 1.0);
  // w = 1 / (0.25 T^2 (1/(Io E) + q)), q = (s2/s1)^2 and Io E in single precision.
  const float q = (0.1f * 0.1f) / (1.0f * 1.0f);
  // For the first reflection Io E = 200 and q = 0.01, so w = 1 / (0.25 x 25 x (0.005 + 0.01)) = 1
  // / 0.09375, about 10.67. The float arithmetic is repeated here because the comparison allows a
  // few units in the last place of a double.
  const float io_e = 100.0f * 2.0f;
  EXPECT_DOUBLE_EQ(d.weight_[0], 1.0 / (0.25 * 5.0 * 5.0 * (1.0 / io_e + q)));
  // Io = 0: the caution, and the reflection stays with weight 0.
  EXPECT_EQ(d.weight_[1], 0.0);
  // The caution does not stop the read. It names the reflection by its indices, here 0 1 0, the
  // second line of the list.
  EXPECT_NE(g_printed.find("Caution! Io is too small (< 1.0e-16). Io( 0  1  0)=0.000000E+00\n"), std::string::npos)
      << g_printed;
  // The weight column is taken as given (a negative one is refused).
  EXPECT_EQ(d.adhoc_weight_[0], 1.0);
  EXPECT_EQ(d.adhoc_weight_[1], 2.0);
  // Group weights: 1/sigma(G)^2 in single precision, without E.
  EXPECT_EQ(d.gweight_[0], static_cast<double>(1.0f / (0.5f * 0.5f)));
  // Sigma(G) = 0.5 gives 4 although E is 2 here; a "mem" group would get E/sigma(G)^2 = 8. The
  // group member takes over the weight of its group.
  EXPECT_EQ(d.weight_[2], d.gweight_[0]);
  EXPECT_EQ(d.gobs_[0], 6.0);
}

// ------------------------------------------------------------ expansion

struct ExpansionCase {
  int number, setting;
  const char* cell;
  int tuples;  // equivalents with Friedel mates: the order of the Laue group
  // Expected stabOrder_. In the Fd-3m row it is 4, the number of centring images, since those
  // operators differ by a translation and map h to the same indices.
  int stab;
};

TEST_F(Readers, ExpansionGivesThePointGroupsEquivalents) {
  const ExpansionCase cases[] = {
      {1, 1, "4 5 6 80 85 95", 2, 1},      // P1: h and its Friedel mate
      {2, 1, "4 5 6 80 85 95", 2, 1},      // P-1: centrosymmetric, no mates added
      {19, 1, "4 5 6 90 90 90", 8, 1},     // P212121: 4 operators and mates (mmm)
      {227, 2, "5.43 5.43 5.43 90 90 90", 48, 4},  // Fd-3m: m-3m; 4 centring images
  };
  for (const ExpansionCase& c : cases) {
    MEMData3D d;
    // The indices 5 3 1 are all different and none is 0, so no rotation or mirror of these Laue
    // groups maps them to themselves and the full number of equivalents appears. They are also all
    // odd, which F centring allows.
    std::vector<std::string> lines = {"t", c.cell, "x", std::to_string(c.number) + " " + std::to_string(c.setting) + " 16 16 16",
                                      "10 0", "1", "5 3 1 1.0 0.0 0.1", "0", "0"};
    ASSERT_TRUE(Read(d, Join(lines), 3)) << c.number << g_printed;
    ASSERT_EQ(d.reflections_.size(), 1u);
    const StructureFactor* sf = d.reflections_[0];
    EXPECT_EQ(static_cast<int>(sf->hkl_.size()), c.tuples) << c.number;
    EXPECT_EQ(sf->stabOrder_, c.stab) << c.number;
    EXPECT_GT(sf->dstar_, 0.0);
  }
}

// ------------------------------------------------------------- refusals

struct Refusal {
  // One edit of BaseMem or BaseFos and the error it must cause. The error may be reported on a
  // line other than the edited one, which is why error_line is kept apart from line.
  const char* what;
  int type;       // 3 "mem", 4 "mem" with two channels, 5 "fos"
  int line;       // 1-based line to replace; 0: keep, -N: keep the first N lines only
  const char* text;
  int error_line;
  const char* message;
};

TEST_F(Readers, RefusalsNameFileLineAndProblem) {
  const Refusal cases[] = {
      {"group number 0", 3, 4, "0 1 8 8 8", 4, "space-group number 0 is outside 1 to 230"},
      {"group number 231", 3, 4, "231 1 8 8 8", 4, "space-group number 231 is outside 1 to 230"},
      {"setting beyond the list", 3, 4, "1 99 8 8 8", 4, "space group 1 has no setting 99"},
      {"setting 0", 3, 4, "1 0 8 8 8", 4, "space group 1 has no setting 0"},
      {"no setting", 3, 4, "1", 4, "needs the space-group number and its setting"},
      {"negative grid", 3, 4, "1 1 -8 -8 8", 4, "grid divisions must not be negative"},
      {"five cell numbers", 3, 2, "4 4 4 90 90", 2, "six numbers a b c alpha beta gamma; this line holds 5 numbers"},
      {"angle of 200", 3, 2, "4 4 4 90 90 200", 2, "between 0 and 180"},
      {"flat cell", 3, 2, "4 4 4 120 120 120", 2, "describe no cell"},
      {"angle too large", 3, 2, "4 4 4 30 30 70", 2, "describe no cell"},
      {"zero length", 3, 2, "0 4 4 90 90 90", 2, "lengths a, b, c must be positive"},
      {"no F000", 3, 5, "F000", 5, "\"F000\" is not a decimal number"},
      {"F000 of 0", 3, 5, "0 0", 5, "F000 is 0"},
      {"one F000 of two", 4, 5, "30", 5, "needs F000+ and F000-"},
      {"F000 not finite", 3, 5, "inf 0", 5, "\"inf\" is not a decimal number"},
      {"NREF1 negative", 3, 6, "-1", 6, "NREF1) is negative (-1)"},
      {"NREF1 no number", 3, 6, "many", 6, "NREF1) must be one decimal integer alone on its line"},
      {"NREF1 larger than the list", 3, 6, "3", 9, "needs h k l F(R) F(I) sigma"},
      {"short reflection line", 3, 8, "0 1 0 4.0 0.0", 8, "holds 5 numbers"},
      {"sigma 0", 3, 8, "0 1 0 4.0 0.0 0", 8, "sigma is 0, it must be positive"},
      {"sigma negative", 3, 8, "0 1 0 4.0 0.0 -1", 8, "sigma is -1, it must be positive"},
      {"index not finite", 3, 7, "nan 0 0 5 1 0.5", 7, "\"nan\" is not a decimal number"},
      {"index out of range", 3, 7, "1e12 0 0 5 1 0.5", 7, "Miller index 1e+12 is out of range"},
      {"list cut short", 3, -7, "", 8, "the file ends before reflection 2 of the 2 announced on line 6"},
      {"empty file", 3, -0, "", 1, "the file ends before the title line"},
      {"file ends after the cell", 3, -2, "", 3, "the file ends before the line after the cell"},
      {"group count negative", 3, 9, "-2", 9, "count of groups is negative"},
      {"group size no number", 3, 10, "two", 10, "size line of group 1 must hold one decimal integer alone"},
      {"group size 0", 3, 10, "0", 10, "group 1 has 0 members"},
      {"first member without G", 3, 11, "0 0 1", 11, "first member line of group 1 must give h k l G sigma(G)"},
      {"first member with G only", 3, 11, "0 0 1 7.0", 11, "this one holds 4 numbers"},
      {"second member with G", 3, 12, "1 1 0 7.0 0.5", 12, "only the first member line of group 1"},
      {"sigma(G) 0", 3, 11, "0 0 1 7.0 0", 11, "sigma(G) is 0"},
      {"group cut short", 3, -11, "", 12, "the file ends before member 2 of the 2 of group 1"},
      {"unobserved line short", 3, 14, "2 2", 14, "unobserved-reflection line needs h k l"},
      {"unobserved cut short", 3, -13, "", 14, "the file ends before unobserved reflection 1 of the 1"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = BaseMem();
    if (c.line > 0) lines[c.line - 1] = c.text;
    // Zero belongs to this branch: -0 is the int 0, so the "empty file" row shrinks the set to no
    // lines at all.
    if (c.line <= 0) lines.resize(static_cast<std::size_t>(-c.line));
    g_printed.clear();
    MEMData3D d;
    EXPECT_FALSE(Read(d, Join(lines), c.type));
    const std::string head = "Error in " + path_ + ", line " + std::to_string(c.error_line) + ": ";
    // The error must be the first thing printed, so the comparison starts at position 0; the
    // message is then searched for anywhere, because rows hold just a part of it.
    EXPECT_EQ(g_printed.compare(0, head.size(), head), 0) << g_printed;
    EXPECT_NE(g_printed.find(c.message), std::string::npos) << g_printed;
  }
}

TEST_F(Readers, NoObservedReflectionIsRefused) {
  std::vector<std::string> lines = BaseMem();
  lines.resize(5);
  lines.insert(lines.end(), {"0", "0", "1", "2 2 2"});
  MEMData3D d;
  EXPECT_FALSE(Read(d, Join(lines), 3));
  EXPECT_NE(g_printed.find("line 6: the data set holds no observed reflection"), std::string::npos) << g_printed;
}

TEST_F(Readers, WeightThatIsNotPositiveIsRefused) {
  MEMData3D d;
  d.param_.coef_E_ = 0.0f;
  EXPECT_FALSE(Read(d, Join(BaseMem()), 3));
  EXPECT_NE(g_printed.find("line 7: the weight E/sigma^2 = 0 is not a positive finite number"), std::string::npos)
      << g_printed;
}

TEST_F(Readers, GridSpacingThatSuggestsNoGridIsRefused) {
  MEMData3D d;
  d.param_.grid_spacing_ = 0.0;
  std::vector<std::string> lines = BaseMem();
  lines[3] = "1 1 0 0 0";
  EXPECT_FALSE(Read(d, Join(lines), 3));
  EXPECT_NE(g_printed.find("line 4: the data set gives no grid"), std::string::npos) << g_printed;
}

TEST_F(Readers, FosRefusals) {
  // Each row here replaces one line; none shortens the set. In the q row s1 = 1e-30 and s2 = 1e30
  // each fit single precision, but (s2/s1)^2 = 1e120 does not, so the ratio needs a check of its
  // own.
  const Refusal cases[] = {
      {"four numbers", 5, 4, "8 8 8 1", 4, "the grid and space-group line needs five integers Nx Ny Nz number setting; this line holds 4 numbers"},
      {"s1 of 0", 5, 5, "0 0.1", 5, "s1 is 0"},
      {"one of s1 s2", 5, 5, "1.0", 5, "the error-model line needs two numbers s1 s2"},
      {"one F000", 5, 6, "30", 6, "the F000 line needs F000+ and F000-"},
      {"T of 0", 5, 8, "1 0 0 4.0 1.0 0 100.0", 8, "T is 0"},
      {"Io negative", 5, 8, "1 0 0 4.0 1.0 5.0 -3", 8, "Io E is negative"},
      {"short line", 5, 8, "1 0 0 4.0 1.0 5.0", 8, "a reflection line needs h k l A B T Io"},
      {"sigma(G) negative", 5, 12, "1 1 1 6.0 -0.5", 12, "sigma(G) is -0.5"},
      // A negative weight factor made the fit diverge to NaN.
      {"weight factor negative", 5, 9, "0 1 0 2.0 0.0 3.0 0.0 -2", 9,
       "the weight factor -2 is negative; it must be 0 or more."},
      // Values named as written, not as the 0 or infinity of single precision.
      {"s1 of 1e-200", 5, 5, "1e-200 0.1", 5,
       "s1 1e-200 is too close to 0 for single precision, whose smallest normal number is 1.2e-38."},
      {"s2 of 1e39", 5, 5, "1.0 1e39", 5, "s2 1e39 is too large for single precision, whose largest number is 3.4e+38."},
      {"q beyond single precision", 5, 5, "1e-30 1e30", 5,
       "the error model q = (s2/s1)^2 of s1 = 1e-30 and s2 = 1e30 is beyond single precision."},
      {"grid 1e12", 5, 4, "8 8 1e12 1 1", 4,
       "the grid and space-group line needs five integers Nx Ny Nz number setting; 1e12 is outside the whole numbers from -2147483648 to 2147483647."},
      {"setting 1.5", 5, 4, "8 8 8 1 1.5", 4,
       "the grid and space-group line needs five integers Nx Ny Nz number setting; 1.5 is not an integer."},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = BaseFos();
    lines[c.line - 1] = c.text;
    g_printed.clear();
    MEMData3D d;
    EXPECT_FALSE(Read(d, Join(lines), c.type, "fos"));
    // The caution of the reflection with Io = 0 may come first.
    const std::string head = "Error in " + path_ + ", line " + std::to_string(c.error_line) + ": ";
    EXPECT_NE(g_printed.find(head + c.message), std::string::npos) << g_printed;
    // The search starts one character behind the expected head, so a second error anywhere after
    // it fails the test: the reader has to stop at the first one.
    EXPECT_EQ(g_printed.find("Error in", g_printed.find(head) + 1), std::string::npos) << g_printed;
  }
}

// The grid and space-group line of "fos" ends with its fifth number:
// whatever follows it is not read.
TEST_F(Readers, FosSymmetryLineIgnoresWhatFollowsItsFiveNumbers) {
  // Five numbers followed by a symbol, by further numbers and by nothing must give the same grid
  // and group.
  for (const char* line4 : {"8 8 8 1 1 P 1", "8 8 8 1 1 9 9", "8 8 8 1 1"}) {
    SCOPED_TRACE(line4);
    std::vector<std::string> lines = BaseFos();
    lines[3] = line4;
    g_printed.clear();
    MEMData3D d;
    ASSERT_TRUE(Read(d, Join(lines), 5, "fos")) << g_printed;
    EXPECT_EQ(d.grid_[2], 8);
    EXPECT_EQ(d.cell_.spgNumber_, 1);
  }
}

// ------------------------------------------------------------- examples

TEST_F(Readers, ExampleDataSetsRead) {
  const struct {
    // Path of the conditions file below the source directory, then what the read must give: the
    // number of reflections, the first grid division and F000+.
    const char* prf;
    std::size_t reflections;
    int grid;
    double f000;
  } examples[] = {
      {"examples/silicon/silicon.prf", 47, 64, 112.0},
      {"examples/p1-two-atoms/p1-two-atoms.prf", 304, 24, 14.0},
  };
  for (const auto& e : examples) {
    SCOPED_TRACE(e.prf);
    MEMData3D d;
    // ReadConditions has to run first: it fills the type, and ReadFobs takes no arguments and
    // works from param_.
    ASSERT_TRUE(d.param_.ReadConditions(std::string(KORVANE_SOURCE_DIR) + "/" + e.prf));
    ASSERT_EQ(d.param_.type_, DataSetType::kMem);
    ASSERT_TRUE(d.ReadFobs()) << g_printed;
    EXPECT_EQ(d.reflections_.size(), e.reflections);
    // NREF1 equals the length of the whole list, so these examples hold single reflections and
    // neither group members nor unobserved ones.
    EXPECT_EQ(d.nref1_, static_cast<int>(e.reflections));
    EXPECT_EQ(d.grid_[0], e.grid);
    EXPECT_EQ(d.f000_pos_, e.f000);
  }
}

// ------------------------------------------------- bad input, as a table

// '|' separates the lines of a data set in the tables below.
std::string Bars(const std::string& text) {
  // Turns each bar into a line end and adds a last one: "0|0" becomes two complete lines.
  std::string out;
  for (char c : text) out += c == '|' ? '\n' : c;
  return out + "\n";
}

#define P1_HEAD "t|4.0 4.4 4.8 88 95 92|P 1|1 1 8 8 8|"
#define P1_BODY "2|1 0 0 5.0 1.0 0.5|0 1 0 4.0 0.0 2.0|0|0"
#define FOS_HEAD "t|5 5 5 90 90 90|P 1|8 8 8 1 1|1.0 0.1|"

// Unlike Refusal, a row holds a complete data set with bars for line ends, not one edit of a base
// set.
struct DataSetRefusal {
  const char* what;
  int type;  // 3 "mem", 4 "mem" with two channels, 5 "fos"
  const char* text;
  int line;
  const char* message;
};

TEST_F(Readers, DataSetsAreRefusedWithLineAndValue) {
  // 70000 blanks alone exceed the bound of 65536 characters, while the numbers around them are
  // valid.
  const std::string long_pad(70000, ' ');
  // Kept in a named string because the table stores just the pointer from c_str(), which has to
  // stay valid through the loop.
  const std::string long_line = "t|4.0 4.4 4.8 88 95 92|P 1|1 1 8 8 8|14.0" + long_pad + "0|" P1_BODY;
  // F000 is held against |F| = sqrt(5^2 + 1^2) = 5.09902. A sigma of 1e-140 gives E/sigma^2 =
  // 1e280, still finite in double, and is refused all the same. Repeats are judged by symmetry: -1
  // 2 0 equals 1 2 0 in P m m m, and the error stands on the later line and names the earlier.
  // 65536 x 65536 = 2^32 passes the bound on one division but not that on the product.
  const DataSetRefusal cases[] = {
      // No information in the data.
      {"weight column all 0", 3, P1_HEAD "14.0 0|2|1 0 0 5.0 1.0 0.5 0|0 1 0 4.0 0.0 2.0 0|0|0", 6,
       "no observed reflection has a positive weight"},
      {"every Io 0", 5, FOS_HEAD "30 0 0|2|1 0 0 4.0 1.0 5.0 0|0 1 0 2.0 0.0 3.0 0|0|0", 7,
       "no observed reflection has a positive weight"},
      {"only 0 0 0", 3, P1_HEAD "14.0 0|1|0 0 0 14.0 0 0.5|0|0", 7, "the reflection 0 0 0 is F000"},
      // F000.
      {"F000+ negative", 4, P1_HEAD "-14.0 -2 0|" P1_BODY, 5, "F000+ is -14"},
      {"F000- positive (a type answer of 1)", 4, P1_HEAD "14.0 0.002|" P1_BODY, 5,
       "F000- is 0.002; the negative channel holds negative densities"},
      {"F000 absurd", 3, P1_HEAD "1e300 0|" P1_BODY, 5, "F000 (1e+300, 0) is absurdly large"},
      {"F000 below |F|", 3, P1_HEAD "2.0 0|" P1_BODY, 5, "F000 (2 in all) is smaller than the observed |F| = 5.09902"},
      {"lambda negative", 3, P1_HEAD "14.0 -1|" P1_BODY, 5, "lambda is -1"},
      // Values that overflow later.
      {"|F| of 1e200", 3, P1_HEAD "14.0 0|2|1 0 0 1e200 1.0 0.5|0 1 0 4.0 0.0 2.0|0|0", 7,
       "the structure factor (1e+200, 1) is absurdly large"},
      {"sigma of 1e-150", 3, P1_HEAD "14.0 0|2|1 0 0 5.0 1.0 1e-150|0 1 0 4.0 0.0 2.0|0|0", 7,
       "sigma 1e-150 is too small for the structure factor (5, 1)"},
      {"sigma of 1e-140", 3, P1_HEAD "14.0 0|2|1 0 0 5.0 1.0 1e-140|0 1 0 4.0 0.0 2.0|0|0", 7,
       "sigma 1e-140 is too small for the structure factor (5, 1)"},
      {"cell edge 1e-30", 3, "t|1e-30 4.4 4.8 88 95 92|P 1|1 1 8 8 8|14.0 0|" P1_BODY, 2,
       "the cell lengths a, b, c must lie between 0.1 and 100000 angstrom"},
      // Silent misreads.
      {"count in hexadecimal", 3, P1_HEAD "14.0 0|0x2|1 0 0 5.0 1.0 0.5|0 1 0 4.0 0.0 2.0|0|0", 6,
       "must be one decimal integer alone on its line"},
      {"two numbers on a count line", 3, P1_HEAD "14.0 0|2 3|1 0 0 5.0 1.0 0.5|0 1 0 4.0 0.0 2.0|0|0", 6,
       "must be one decimal integer alone on its line"},
      {"a line after the last count", 3, P1_HEAD "14.0 0|" P1_BODY "|2 2 2", 11,
       "the data set goes on after its last item"},
      {"too few grid values", 3, "t|4.0 4.4 4.8 88 95 92|P 1|1 1 8 8|14.0 0|" P1_BODY, 4,
       "either all three grid divisions Nx Ny Nz or none; it holds 4 numbers"},
      {"Miller index 1.5", 3, P1_HEAD "14.0 0|2|1.5 0 0 5.0 1.0 0.5|0 1 0 4.0 0.0 2.0|0|0", 7,
       "the Miller index 1.5 is not an integer"},
      {"extra number on a reflection line", 3, P1_HEAD "14.0 0|2|1 0 0 5.0 1.0 0.5 1 9|0 1 0 4.0 0.0 2.0|0|0", 7,
       "this line holds more than 7 numbers"},
      {"duplicate reflection", 3, P1_HEAD "14.0 0|2|1 0 0 5.0 1.0 0.5|1 0 0 5.0 1.0 0.5|0|0", 8,
       "the reflection 1 0 0 repeats the reflection 1 0 0 of line 7"},
      {"Friedel mate", 3, P1_HEAD "14.0 0|2|1 0 0 5.0 1.0 0.5|-1 0 0 4.0 0.0 2.0|0|0", 8,
       "the reflection -1 0 0 repeats the reflection 1 0 0 of line 7"},
      {"symmetry equivalent in P m m m", 3,
       "t|4 5 6 90 90 90|P m m m|47 1 8 8 8|14.0 0|2|1 2 0 5.0 1.0 0.5|-1 2 0 4.0 0.0 2.0|0|0", 8,
       "the reflection -1 2 0 repeats the reflection 1 2 0 of line 7"},
      {"unobserved repeats an observed one", 3, P1_HEAD "14.0 0|2|1 0 0 5.0 1.0 0.5|0 1 0 4.0 0.0 2.0|0|1|0 1 0", 11,
       "the reflection 0 1 0 repeats the reflection 0 1 0 of line 8"},
      {"forbidden by F centring", 3, "t|5 5 5 90 90 90|F m -3 m|225 1 16 16 16|14.0 0|2|1 1 1 5.0 0 0.5|1 0 0 4.0 0 2.0|0|0",
       8, "the reflection 1 0 0 is forbidden by the lattice centring"},
      // Grid sizes.
      {"grid division beyond the bound", 3, "t|4.0 4.4 4.8 88 95 92|P 1|1 1 100000 8 8|14.0 0|" P1_BODY, 4,
       "the grid division 100000 is larger than 65536"},
      {"grid product beyond int", 3, "t|4.0 4.4 4.8 88 95 92|P 1|1 1 65536 65536 1|14.0 0|" P1_BODY, 4,
       "the grid 65536 x 65536 x 1 has more points than the program can address"},
      {"grid division beyond int", 3, "t|4.0 4.4 4.8 88 95 92|P 1|1 1 2097152 2097152 2097152|14.0 0|" P1_BODY, 4,
       "the grid division 2097152 is larger than 65536"},
      // Lines.
      {"line longer than the bound", 3, long_line.c_str(), 5, "the line is longer than 65536 characters"},
  };
  for (const DataSetRefusal& c : cases) {
    SCOPED_TRACE(c.what);
    g_printed.clear();
    MEMData3D d;
    EXPECT_FALSE(Read(d, Bars(c.text), c.type, c.type == 5 ? "fos" : "mem"));
    const std::string head = "Error in " + path_ + ", line " + std::to_string(c.line) + ": ";
    // Searched for, not compared at the start: a "fos" set whose Io are 0 prints cautions as well.
    EXPECT_NE(g_printed.find(head), std::string::npos) << g_printed;
    EXPECT_NE(g_printed.find(c.message), std::string::npos) << g_printed;
  }
}

// What used to be cut or misread now reads as written.
TEST_F(Readers, LongLinesAndLeadingZerosReadAsWritten) {
  // Two pads push the weight column more than 300 characters into its line, so a reader with a
  // short line buffer would lose it or split the line.
  const std::string pad(150, ' ');
  MEMData3D d;
  // Ten reflections follow the count 010. Sigma has seven digits behind one pad and the weight
  // factor 2 stands behind the other, so the checks below fail if either is cut off.
  const std::string text = P1_HEAD "14.0 0|010|" + pad + "1 0 0 5.0 1.0 1.278048 " + pad + "2|0 1 0 4.0 0.0 2.0|" +
                           "0 0 1 1 0 1|0 0 2 1 0 1|0 0 3 1 0 1|1 1 0 1 0 1|1 2 0 1 0 1|1 3 0 1 0 1|" +
                           "2 1 0 1 0 1|3 1 0 1 0 1|0|0";
  ASSERT_TRUE(Read(d, Bars(text), 3)) << g_printed;
  EXPECT_EQ(d.nref1_, 10);
  EXPECT_DOUBLE_EQ(d.weight_[0], 1.0 / (1.278048 * 1.278048));
  EXPECT_EQ(d.adhoc_weight_[0], 2.0);
}

// A device that never ends a line is refused instead of read for ever.
// Numbers after a NUL byte would go unseen: such a line is refused.
TEST_F(Readers, NulByteInALineIsRefused) {
  MEMData3D d;
  std::string text = Bars(P1_HEAD "14.0 0|2|1 0 0 5.0 1.0 0.5|0 1 0 4.0 0.0 2.0|0|0");
  text.insert(text.find("0.5\n") + 3, std::string(1, '\0') + "9");
  EXPECT_FALSE(Read(d, text, 3));
  EXPECT_NE(g_printed.find(", line 7: the line holds a NUL byte"), std::string::npos) << g_printed;
}

TEST_F(Readers, DataSetThatNeverEndsALineIsRefused) {
  for (const int type : {3, 5, 6, 7}) {  // "mem", "fos", "fcf", "baymem"
    SCOPED_TRACE(type);
    g_printed.clear();
    MEMData3D d;
    // This device delivers NUL bytes without end and never a line end, so the read returns only if
    // the length is checked while the line is being gathered. The length error is expected, not
    // the NUL byte error.
    d.param_.data_path_ = "/dev/zero";
    d.param_.type_ = static_cast<DataSetType>(type);
    EXPECT_FALSE(d.ReadFobs());
    // The search text stops before the number, so the test does not fix the bound of each reader.
    EXPECT_NE(g_printed.find("Error in /dev/zero, line 1: the line is longer than"), std::string::npos) << g_printed;
  }
}

}  // namespace
