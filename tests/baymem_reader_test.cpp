// The reader of "baymem" data sets: keywords, the centring and symmetry
// blocks, the block of structure factors, the grid, and the refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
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

std::string& g_printed = print_capture::Text();

// Line numbers as the comments give them.
const char* const kBase =
    "# a BayMEM data set\n"              // 1
    "title Silicon at 100 K\n"           // 2
    "dimension 3\n"                      // 3
    "voxel 8 8 8\n"                      // 4
    "cell 5.0 5.0 5.0 90 90 90\n"        // 5
    "spacegroup P 1\n"                   // 6
    "electrons 30\n"                     // 7
    "fbegin\n"                           // 8
    "1 0 0 5.0 1.0 0.5\n"                // 9
    "0 1 0 4.0 0.0 2.0\n"                // 10
    "0 0 0 30.0 0 0\n"                   // 11
    "endf\n";                            // 12

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The indices of reflection p as read (before the symmetry expansion).
std::vector<int> Indices(const MEMData3D& d, std::size_t p) {
  const int* h = d.reflections_[p]->hkl_[0];
  return {h[0], h[1], h[2]};
}

// Each operator as its twelve numbers (rotation and translation, row by row).
using OperatorSet = std::set<std::vector<double>>;
OperatorSet Operators(const UnitCell& cell) {
  OperatorSet out;
  for (std::size_t i = 0; i < cell.symOp_.size(); ++i) {
    const MatrixD& m = *cell.symOp_[i];
    std::vector<double> v;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) v.push_back(m(r, c));
    out.insert(v);
  }
  return out;
}

// x1 x2 x3 or -x1 -x2 -x3, translated by t.
std::vector<double> Op(int sign, double t) {
  return {double(sign), 0, 0, t, 0, double(sign), 0, t, 0, 0, double(sign), t};
}

class BayMemReader : public ReaderTest {
 protected:
  bool Read(MEMData3D& d, const std::string& text) { return ReaderTest::Read(d, text, 7, "BayMEM"); }
};

TEST_F(BayMemReader, KeywordsAndStructureFactors) {
  MEMData3D d;
  d.param_.coef_E_ = 2.0f;
  ASSERT_TRUE(Read(d, kBase)) << g_printed;
  EXPECT_STREQ(d.title_, "Silicon");  // a title is one word
  EXPECT_EQ(d.grid_[0], 8);
  EXPECT_EQ(d.grid_[2], 8);
  EXPECT_FLOAT_EQ(d.cell_.latticeParam_[0], 5.0f);
  EXPECT_EQ(d.cell_.spgNumber_, 1);
  // The line 0 0 0 of the block sets F000 (agreeing with the electrons line)
  // and is no reflection.
  EXPECT_EQ(d.f000_pos_, 30.0);
  ASSERT_EQ(d.nref1_, 2);
  EXPECT_EQ(d.nref3_, 0);
  EXPECT_EQ(d.ngroups_, 0);
  EXPECT_EQ(d.fobs_re_[0], 5.0);
  EXPECT_EQ(d.fobs_im_[0], 1.0);
  EXPECT_DOUBLE_EQ(d.weight_[0], 2.0 / 0.25);
  EXPECT_DOUBLE_EQ(d.weight_[1], 2.0 / 4.0);
  EXPECT_EQ(d.adhoc_weight_[1], 1.0);
  EXPECT_NEAR(d.voxel_volume_, 125.0 / 512.0, 1e-12);
}

TEST_F(BayMemReader, CentringVectorsMultiplyTheOperators) {
  const std::string symmetry = "symmetry\nx1 x2 x3\n-X1 -x2 -x3\nendsymmetry\n";
  MEMData3D one;
  ASSERT_TRUE(Read(one, Replace(kBase, "spacegroup P 1\n", "centers\n0 0 0\nendcenters\n" + symmetry))) << g_printed;
  EXPECT_EQ(one.cell_.spgNumber_, 2);
  EXPECT_EQ(Operators(one.cell_), (OperatorSet{Op(1, 0), Op(-1, 0)}));

  // 0 0 0 and 1/2 1/2 1/2: every operator twice, the second time translated.
  MEMData3D two;
  // (Reflections that the body centring allows.)
  const std::string i_centred = Replace(kBase, "1 0 0 5.0 1.0 0.5\n0 1 0 4.0 0.0 2.0\n", "1 1 0 5.0 1.0 0.5\n0 1 1 4.0 0.0 2.0\n");
  ASSERT_TRUE(Read(two, Replace(i_centred, "spacegroup P 1\n", "centers\n0 0 0\n0.5 0.5 0.5\nendcenters\n" + symmetry)))
      << g_printed;
  EXPECT_EQ(two.cell_.symOp_.size(), 4u);
  EXPECT_EQ(Operators(two.cell_), (OperatorSet{Op(1, 0), Op(-1, 0), Op(1, 0.5), Op(-1, 0.5)}));
}

TEST_F(BayMemReader, SymmetryWithoutCentringTakesTheName) {
  MEMData3D d;
  // Reflections that the F centring allows.
  const std::string f_centred = Replace(kBase, "1 0 0 5.0 1.0 0.5\n0 1 0 4.0 0.0 2.0\n", "1 1 1 5.0 1.0 0.5\n2 0 0 4.0 0.0 2.0\n");
  ASSERT_TRUE(Read(d, Replace(f_centred, "spacegroup P 1\n", "spacegroup F m -3 m\nsymmetry\n-x1 -x2 -x3\nendsymmetry\n")))
      << g_printed;
  EXPECT_EQ(d.cell_.spgNumber_, 225);
  EXPECT_EQ(d.cell_.symOp_.size(), 192u);
}

TEST_F(BayMemReader, SpaceGroupNameWithSomethingAfterIt) {
  // The whole rest of the line when the tables hold it, else its first word;
  // a comment from '#' on is no part of the name.
  struct Case {
    const char* line;
    int number;
  };
  const Case cases[] = {
      {"spacegroup P -1", 2},
      {"spacegroup P-1 2", 2},                 // a word after the name
      {"spacegroup P-1  # note", 2},           // a comment after the name
      {"spacegroup P -1 # centrosymmetric", 2},
      {"spacegroup P 2 2 2 #", 16},
      {"spacegroup P 1 # a remark longer than any space-group name", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    MEMData3D d;
    g_printed.clear();
    ASSERT_TRUE(Read(d, Replace(kBase, "spacegroup P 1", c.line))) << g_printed;
    EXPECT_EQ(d.cell_.spgNumber_, c.number);
  }
}

TEST_F(BayMemReader, ShortReflectionLinesAreSkippedWithOneWarning) {
  // Lines of the fbegin block with fewer than six numbers are no reflections:
  // passed over, counted in one warning that names the first.
  MEMData3D d;
  const std::string text = Replace(kBase, "0 1 0 4.0 0.0 2.0\n", "1 0 0 5.0 1.0\nh k l F\n0 1 0 4.0 0.0 2.0\n0 0 1\n");
  ASSERT_TRUE(Read(d, text)) << g_printed;
  EXPECT_EQ(g_printed, "Warning: 3 line(s) of the fbegin block of " + path_ +
                           " with fewer than six numbers (h k l F(R) F(I) sigma) were skipped, the first at line 10.\n");
  ASSERT_EQ(d.nref1_, 2);
  EXPECT_EQ(d.fobs_re_[1], 4.0);
  EXPECT_EQ(d.f000_pos_, 30.0);

  // Without short lines nothing is printed.
  MEMData3D plain;
  g_printed.clear();
  ASSERT_TRUE(Read(plain, kBase)) << g_printed;
  EXPECT_EQ(g_printed, "");
}

// Indices are read whole, as in every other format: scanned by prefix, the
// line "1 1 1.5 -58.9 1.278" was the reflection 1 1 1 with F = (0.5, -58.9),
// and an index beyond int wrapped round to a small one. A word that begins
// with a point and a digit (".5", "-.5", "+.5") is a number too: such a line
// was skipped as one with fewer than six numbers. A line too short for a
// reflection, or of text (".", "-." and ".e5" begin like no number), stays
// skipped with the counting warning.
TEST_F(BayMemReader, ReflectionIndicesAndValuesAreReadWhole) {
  const struct {
    const char* line;
    const char* problem;  // "" when the line is skipped
  } cases[] = {
      {"1 1 1.5 -58.9 1.278", "line 9: the Miller indices h k l must be whole numbers; 1.5 is not a whole number.\n"},
      {"1 0 0.0 5.0 1.0 0.5", "line 9: the Miller indices h k l must be whole numbers; 0.0 is not a whole number.\n"},
      {"1e0 0 0 5.0 1.0 0.5", "line 9: the Miller indices h k l must be whole numbers; 1e0 is not a whole number.\n"},
      {"1 0 4294967297 5.0 1.0 0.5",
       "line 9: the Miller indices h k l must be whole numbers; 4294967297 is outside the whole numbers from "
       "-2147483648 to 2147483647.\n"},
      {"1 0 0 5.5.5 1.0 0.5",
       "line 9: F(R), F(I) and sigma must be decimal numbers; 5.5.5 is not a decimal number.\n"},
      {"1 0 0 5.0 1.0 0.5x", "line 9: F(R), F(I) and sigma must be decimal numbers; 0.5x is not a decimal number.\n"},
      {"1 0 0 5.0 1e999 0.5",
       "line 9: F(R), F(I) and sigma must be decimal numbers; 1e999 is too large for double precision, whose largest "
       "number is 1.8e+308.\n"},
      {".5 0 0 5.0 1.0 0.5", "line 9: the Miller indices h k l must be whole numbers; .5 is not a whole number.\n"},
      {"1 -.5 0 5.0 1.0 0.5", "line 9: the Miller indices h k l must be whole numbers; -.5 is not a whole number.\n"},
      {"1 1 +.5 -58.9 0.0 1.278",
       "line 9: the Miller indices h k l must be whole numbers; +.5 is not a whole number.\n"},
      {"1 1 .5e1 -58.9 0.0 1.278",
       "line 9: the Miller indices h k l must be whole numbers; .5e1 is not a whole number.\n"},
      {"1 0 0 .5.5 1.0 0.5", "line 9: F(R), F(I) and sigma must be decimal numbers; .5.5 is not a decimal number.\n"},
      {"1 0 0 5.0 +.5e 0.5", "line 9: F(R), F(I) and sigma must be decimal numbers; +.5e is not a decimal number.\n"},
      {"1 0 0 5.0 1.0 -.5x", "line 9: F(R), F(I) and sigma must be decimal numbers; -.5x is not a decimal number.\n"},
      {"1 0 0 5.0 1.0", ""},
      {"1 0", ""},
      {"h k l F(R) F(I) sigma", ""},
      {"1 1 . -58.9 0.0 1.278", ""},
      {"1 0 0 -. 1.0 0.5", ""},
      {"1 0 0 5.0 .e5 0.5", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    MEMData3D d;
    g_printed.clear();
    const std::string text = Replace(kBase, "1 0 0 5.0 1.0 0.5\n", std::string(c.line) + "\n");
    if (*c.problem != '\0') {
      EXPECT_FALSE(Read(d, text));
      EXPECT_EQ(g_printed, "Error in " + path_ + ", " + c.problem);
      continue;
    }
    ASSERT_TRUE(Read(d, text)) << g_printed;
    EXPECT_EQ(g_printed, "Warning: 1 line(s) of the fbegin block of " + path_ +
                             " with fewer than six numbers (h k l F(R) F(I) sigma) were skipped, the first at line 9.\n");
    ASSERT_EQ(d.nref1_, 1);
    EXPECT_EQ(Indices(d, 0), (std::vector<int>{0, 1, 0}));
  }
  // Signed indices and values after them are read as before.
  MEMData3D d;
  g_printed.clear();
  ASSERT_TRUE(Read(d, Replace(kBase, "1 0 0 5.0 1.0 0.5\n", "-1 +2 0 5.0 1.0 0.5\n"))) << g_printed;
  EXPECT_EQ(Indices(d, 0), (std::vector<int>{-1, 2, 0}));
  EXPECT_EQ(d.fobs_re_[0], 5.0);
  EXPECT_EQ(d.fobs_im_[0], 1.0);
  EXPECT_DOUBLE_EQ(d.weight_[0], 1.0 / 0.25);
  // So are values that begin with a point.
  MEMData3D point;
  g_printed.clear();
  ASSERT_TRUE(Read(point, Replace(kBase, "1 0 0 5.0 1.0 0.5\n", "1 0 0 .5 -.5 +.5\n"))) << g_printed;
  EXPECT_EQ(g_printed, "");
  EXPECT_EQ(point.fobs_re_[0], 0.5);
  EXPECT_EQ(point.fobs_im_[0], -0.5);
  EXPECT_DOUBLE_EQ(point.weight_[0], 1.0 / 0.25);
}

TEST_F(BayMemReader, GridFromTheFileOrSuggested) {
  // The voxel line before the cell line: the volume of the final cell.
  MEMData3D d;
  const std::string moved = Replace(Replace(kBase, "voxel 8 8 8\n", ""), "electrons 30\n", "electrons 30\nvoxel 10 8 4\n");
  ASSERT_TRUE(Read(d, Replace(moved, "cell 5.0 5.0 5.0 90 90 90\n", "cell 4.0 5.0 6.0 90 90 90\n"))) << g_printed;
  EXPECT_EQ(d.grid_[0], 10);
  EXPECT_NEAR(d.voxel_volume_, 120.0 / 320.0, 1e-12);

  MEMData3D suggested;
  ASSERT_TRUE(Read(suggested, Replace(kBase, "voxel 8 8 8\n", ""))) << g_printed;
  int grid[3];
  ASSERT_TRUE(suggested.cell_.CalcGridNo(grid, 0.1f));
  EXPECT_EQ(suggested.grid_[0], grid[0]);
  EXPECT_EQ(suggested.grid_[0], 50);
}

TEST_F(BayMemReader, DimensionOtherThanThreeIsRefused) {
  MEMData3D d;
  EXPECT_FALSE(Read(d, Replace(kBase, "dimension 3", "dimension 2")));
  // The entry's exit prompt follows; the reader does not wait itself.
  EXPECT_EQ(g_printed, "Dimension other than 3 is not supported.\n");
  EXPECT_TRUE(d.reflections_.empty());
}

TEST_F(BayMemReader, RefusalsNameFileLineAndProblem) {
  struct Case {
    const char* from;
    const char* to;
    const char* problem;
  };
  const Case cases[] = {
      // A keyword line too short for its value is never read past its end.
      {"cell 5.0 5.0 5.0 90 90 90", "cell", "line 5: the line ends before the value of the keyword \"cell\""},
      {"title Silicon at 100 K", "title", "line 2: the line ends before the value of the keyword \"title\""},
      {"electrons 30", "electrons", "line 7: the line ends before the value of the keyword \"electrons\""},
      {"cell 5.0 5.0 5.0 90 90 90", "cell 5.0 5.0 5.0 90 90", "line 5: the cell line needs six numbers"},
      {"voxel 8 8 8", "voxel 8 8", "line 4: the voxel line needs three numbers"},
      {"spacegroup P 1", "spacegroup Q 9", "line 6: the space-group name 'Q 9' is not in the space-group tables"},
      // A full symbol the tables lack is not cut to a shorter one they hold
      // (P 1 2 1 is not P 1).
      {"spacegroup P 1", "spacegroup P 1 2 1", "line 6: the space-group name 'P 1 2 1' is not in the space-group tables"},
      {"spacegroup P 1", "spacegroup # P 1", "line 6: the spacegroup line holds no name"},
      {"spacegroup P 1\n", "", "line 12: the file gives no space group"},
      {"1 0 0 5.0 1.0 0.5", "1 0 0 5.0 1.0 0", "line 9: sigma is 0"},
      {"spacegroup P 1\n", "centers\n0 0\nendcenters\n", "line 7: a centring vector needs three numbers"},
      {"spacegroup P 1\n", "symmetry\nx1 x2\nendsymmetry\n", "line 7: 'x1 x2' is not a symmetry operator"},
      {"electrons 30\nfbegin\n1 0 0 5.0 1.0 0.5\n0 1 0 4.0 0.0 2.0\n0 0 0 30.0 0 0\n",
       "fbegin\n1 0 0 5.0 1.0 0.5\n0 1 0 4.0 0.0 2.0\n", "line 11: the file gives no F000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    MEMData3D d;
    g_printed.clear();
    EXPECT_FALSE(Read(d, Replace(kBase, c.from, c.to)));
    EXPECT_EQ(g_printed.rfind("Error in " + path_ + ", " + c.problem, 0), 0u) << g_printed;
  }
}

// Numbers are read whole and named as written: "dimension 3.5" passed as 3.
TEST_F(BayMemReader, NumbersAreReadWholeAndNamedAsWritten) {
  const struct {
    const char* from;
    const char* to;
    const char* problem;
  } cases[] = {
      {"dimension 3", "dimension 3.5", "line 3: the dimension must be a whole number; 3.5 is not a whole number.\n"},
      {"dimension 3", "dimension 3e0", "line 3: the dimension must be a whole number; 3e0 is not a whole number.\n"},
      {"voxel 8 8 8", "voxel 8 8 8.5", "line 4: the voxel line needs three whole numbers Nx Ny Nz; 8.5 is not a whole "
                                       "number.\n"},
      {"voxel 8 8 8", "voxel 8 8 4294967304",
       "line 4: the voxel line needs three whole numbers Nx Ny Nz; 4294967304 is outside the whole numbers from "
       "-2147483648 to 2147483647.\n"},
      {"cell 5.0 5.0 5.0 90 90 90", "cell 5.0 5.0 5.0 90 90 90x",
       "line 5: the cell line needs six numbers a b c alpha beta gamma; 90x is not a decimal number.\n"},
      {"electrons 30", "electrons 3O", "line 7: the electrons line needs the number of electrons in the cell; 3O is "
                                       "not a decimal number.\n"},
      {"spacegroup P 1\n", "centers\n0 0 0.5x\nendcenters\n",
       "line 7: a centring vector needs three numbers x y z (the block ends with endcenters); 0.5x is not a decimal "
       "number.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    MEMData3D d;
    g_printed.clear();
    EXPECT_FALSE(Read(d, Replace(kBase, c.from, c.to)));
    EXPECT_EQ(g_printed, "Error in " + path_ + ", " + c.problem);
  }
  // What follows the value after a blank is not part of it.
  MEMData3D d;
  g_printed.clear();
  EXPECT_TRUE(Read(d, Replace(kBase, "dimension 3", "dimension 3 (x1 x2 x3)"))) << g_printed;
}

// The example written both ways: the operators of the "baymem" file find the
// setting that the "mem" file names by number, and the two data sets agree.
TEST_F(BayMemReader, SiliconExampleAgreesWithItsMemForm) {
  const std::string src = std::string(KORVANE_SOURCE_DIR) + "/examples/";
  MEMData3D bay, mem;
  bay.param_.data_path_ = src + "silicon-baymem/silicon-baymem.BayMEM";
  bay.param_.type_ = DataSetType::kBayMEM;
  mem.param_.data_path_ = src + "silicon/silicon.mem";
  mem.param_.type_ = DataSetType::kMem;
  ASSERT_TRUE(bay.ReadFobs()) << g_printed;
  ASSERT_TRUE(mem.ReadFobs()) << g_printed;
  EXPECT_STREQ(bay.title_, "Silicon");
  EXPECT_EQ(bay.cell_.spgNumber_, 227);
  EXPECT_EQ(bay.cell_.spgSetting_, mem.cell_.spgSetting_);
  EXPECT_EQ(bay.cell_.centro_, mem.cell_.centro_);
  EXPECT_EQ(Operators(bay.cell_), Operators(mem.cell_));
  EXPECT_EQ(bay.cell_.symOp_.size(), 192u);
  EXPECT_EQ(bay.f000_pos_, mem.f000_pos_);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(bay.grid_[i], mem.grid_[i]);
  ASSERT_EQ(bay.nref1_, mem.nref1_);
  for (int i = 0; i < bay.nref1_; ++i) {
    EXPECT_EQ(bay.fobs_re_[i], mem.fobs_re_[i]);
    EXPECT_EQ(bay.weight_[i], mem.weight_[i]);
    EXPECT_EQ(bay.reflections_[i]->hkl_.size(), mem.reflections_[i]->hkl_.size());
  }
}

}  // namespace
