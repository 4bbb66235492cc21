// The checks that every data set passes after its reader, whatever its
// format: F000, the cell against its space group's metric, the reflection
// list (0 0 0, centring, repeats), systematic absences, the observed values
// against F000, the scale, and the definitions that a file gives twice. The
// same faults are given in "mem", "fcf", "baymem" and "ffo" form and must be
// judged alike, with the file and the line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/IO.h"
#include "core/SpaceGroup.h"
#include "core/UnitCell.h"
#include "mem/MEMData3D.h"
#include "mem/input/CommonChecks.h"
#include "print_capture.h"
#include "reader_fixture.h"
#include "test_files.h"

namespace {

std::string& g_printed = print_capture::Text();

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// "|" stands for a line end.
std::string Bars(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '|' ? '\n' : c;
  return out + "\n";
}

// Lines: data_ 1, cell 2-7, F000 8, symmetry loop 9-11, reflection loop
// 12-19, rows from 20. The row gives F = 10, sigma(F) = 0.283.
const char* const kFcfP1 =
    "data_test\n"
    "_cell_length_a 4.0\n"
    "_cell_length_b 4.4\n"
    "_cell_length_c 4.8\n"
    "_cell_angle_alpha 88\n"
    "_cell_angle_beta 95\n"
    "_cell_angle_gamma 92\n"
    "_exptl_crystal_F_000 14\n"
    "loop_\n"
    " _space_group_symop_operation_xyz\n"
    " 'x, y, z'\n"
    "loop_\n"
    " _refln_index_h\n _refln_index_k\n _refln_index_l\n"
    " _refln_F_squared_meas\n _refln_F_squared_sigma\n _refln_F_calc\n _refln_phase_calc\n"
    "1 0 0 100.0 4.0 9.0 30.0\n";

// The same in P2_1 (unique axis b): symmetry loop 9-12, rows from 21.
const char* const kFcfP21 =
    "data_test\n"
    "_cell_length_a 5.0\n"
    "_cell_length_b 6.0\n"
    "_cell_length_c 7.0\n"
    "_cell_angle_alpha 90\n"
    "_cell_angle_beta 100\n"
    "_cell_angle_gamma 90\n"
    "_exptl_crystal_F_000 40\n"
    "loop_\n"
    " _space_group_symop_operation_xyz\n"
    " 'x, y, z'\n"
    " '-x, y+1/2, -z'\n"
    "loop_\n"
    " _refln_index_h\n _refln_index_k\n _refln_index_l\n"
    " _refln_F_squared_meas\n _refln_F_squared_sigma\n _refln_F_calc\n _refln_phase_calc\n"
    "1 2 3 100.0 4.0 9.0 30.0\n";

// Lines as the comments give them.
const char* const kBayMem =
    "title t\n"                  // 1
    "dimension 3\n"              // 2
    "voxel 8 8 8\n"              // 3
    "cell 5.0 5.0 5.0 90 90 90\n"  // 4
    "spacegroup P 1\n"           // 5
    "electrons 20\n"             // 6
    "fbegin\n"                   // 7
    "1 0 0 5.0 1.0 0.5\n"        // 8
    "0 1 0 4.0 0.0 2.0\n"        // 9
    "endf\n";                    // 10

#define P1_HEAD "t|4.0 4.4 4.8 88 95 92|P 1|1 1 8 8 8|"
#define P1_BODY "2|1 0 0 5.0 1.0 0.5|0 1 0 4.0 0.0 2.0|0|0"

struct Case {
  const char* what;
  int type;  // 3 "mem", 6 "fcf", 7 "baymem"
  std::string text;
  const char* problem;  // "line <n>: <problem>"
};

const char* Extension(int type) { return type == 6 ? "fcf" : type == 7 ? "BayMEM" : "mem"; }

class CommonChecks : public ReaderTest {
 protected:
  void ExpectRefused(const Case& c) {
    SCOPED_TRACE(c.what);
    g_printed.clear();
    MEMData3D d;
    EXPECT_FALSE(Read(d, c.text, c.type, Extension(c.type)));
    EXPECT_EQ(g_printed.rfind("Error in " + path_ + ", " + c.problem, 0), 0u) << g_printed;
    EXPECT_EQ(g_printed.find("nan"), std::string::npos) << g_printed;
  }

  // An "alb" file in P1 (cell 4.0 4.4 4.8 88 95 92, grid 16^3, F000+ 100)
  // naming x.ffo with the given lines; the data-set step's result.
  bool ReadFfo(MEMData3D& d, const std::string& lines) {
    const std::string alb = dir_ + "/a.alb";
    test_files::WriteFile(alb, "title\n4.0 4.4 4.8 88 95 92\n1 1 16 16 16\n-\n0\n0 100 0\nx.ffo\n");
    if (!d.ReadAlb(alb)) return false;
    path_ = dir_ + "/x.ffo";
    test_files::WriteFile(path_, lines);
    return d.ReadFobs();
  }
};

// The faults that used to run to a result (or a report of -nan) in some
// formats and were refused in others.
TEST_F(CommonChecks, F000IsJudgedAlikeInEveryFormat) {
  const std::string fcf = kFcfP1;
  const std::string bay = kBayMem;
  const Case cases[] = {
      {"fcf F000+ negative", 6, Replace(fcf, "F_000 14", "F_000 -14"), "line 8: F000+ is -14"},
      {"fcf F000- positive", 6, Replace(fcf, "F_000 14", "F_000 14 3"), "line 8: F000- is 3"},
      {"fcf F000 of 0", 6, Replace(fcf, "F_000 14", "F_000 0"), "line 8: F000 is 0"},
      {"fcf F000 below |F|", 6, Replace(fcf, "F_000 14", "F_000 5"),
       "line 8: F000 (5 in all) is smaller than the observed |F| = 10 of the reflection 1 0 0 on line 20"},
      {"fcf F000 of 1e-19", 6, Replace(fcf, "F_000 14", "F_000 1e-19"), "line 8: F000 (1e-19 in all) is too small"},
      {"baymem F000 negative", 7, Replace(bay, "electrons 20", "electrons -20"), "line 6: F000+ is -20"},
      {"baymem F000 of 0", 7, Replace(bay, "electrons 20", "electrons 0"), "line 6: F000 is 0"},
      {"baymem F000 below |F|", 7, Replace(bay, "electrons 20", "electrons 2"),
       "line 6: F000 (2 in all) is smaller than the observed |F| = 5.09902 of the reflection 1 0 0 on line 8"},
      {"baymem F000 of 1e-38", 7, Replace(bay, "electrons 20", "electrons 1e-38"), "line 6: F000 (1e-38 in all) is too small"},
      {"mem F000 of 1e-19", 3, Bars(P1_HEAD "1e-19 0|2|1 0 0 5e-20 1e-20 5e-21|0 1 0 4e-20 0.0 2e-20|0|0"),
       "line 5: F000 (1e-19 in all) is too small"},
      {"mem F000 of 1e20", 3, Bars(P1_HEAD "1e20 0|" P1_BODY), "line 5: F000 (1e+20, 0) is absurdly large"},
  };
  for (const Case& c : cases) ExpectRefused(c);
}

TEST_F(CommonChecks, ReflectionListsAreJudgedAlikeInEveryFormat) {
  const std::string fcf = kFcfP1;
  const std::string bay = kBayMem;
  const std::string p21 = kFcfP21;
  const Case cases[] = {
      {"fcf 0 0 0", 6, fcf + "0 0 0 100.0 4.0 9.0 0.0\n", "line 21: the reflection 0 0 0 is F000"},
      {"fcf row twice", 6, fcf + "1 0 0 100.0 4.0 9.0 30.0\n",
       "line 21: the reflection 1 0 0 repeats the reflection 1 0 0 of line 20 (the same or a symmetry equivalent)"},
      {"fcf symmetry equivalent", 6, p21 + "-1 2 -3 100.0 4.0 9.0 30.0\n",
       "line 22: the reflection -1 2 -3 repeats the reflection 1 2 3 of line 21"},
      {"fcf forbidden by the centring", 6,
       Replace(Replace(fcf, " 'x, y, z'\n", " 'x, y, z'\n 'x, y+1/2, z+1/2'\n"), "1 0 0 100.0", "0 1 0 100.0"),
       "line 21: the reflection 0 1 0 is forbidden by the lattice centring"},
      {"fcf absent and strong (P2_1, 0 1 0)", 6, p21 + "0 1 0 100.0 4.0 9.0 30.0\n",
       "line 22: the reflection 0 1 0 is systematically absent in space group P 21"},
      {"baymem 0 0 0 twice", 7, Replace(bay, "endf", "0 0 0 20 0 0\n0 0 0 20 0 0\nendf"),
       "line 11: the line 0 0 0 (F000) is given a second time (first on line 10)"},
      {"baymem Friedel mate", 7, Replace(bay, "endf", "-1 0 0 5.0 -1.0 0.5\nendf"),
       "line 10: the reflection -1 0 0 repeats the reflection 1 0 0 of line 8 (the same, a symmetry equivalent or a "
       "Friedel mate)"},
      {"baymem symmetry equivalent", 7, Replace(Replace(bay, "spacegroup P 1", "spacegroup P m m m"), "endf", "0 -1 0 4.0 0.0 2.0\nendf"),
       "line 10: the reflection 0 -1 0 repeats the reflection 0 1 0 of line 9"},
      {"baymem forbidden by the centring", 7, Replace(bay, "spacegroup P 1", "spacegroup I m m m"),
       "line 8: the reflection 1 0 0 is forbidden by the lattice centring"},
  };
  for (const Case& c : cases) ExpectRefused(c);
}

TEST_F(CommonChecks, CellThatContradictsTheGroupIsRefused) {
  const Case cases[] = {
      {"mem cubic group, a b c of 3 4 5", 3,
       Bars("t|3 4 5 90 90 90|P m -3 m|221 1 8 8 8|14.0 0|2|1 0 0 5.0 1.0 0.5|1 1 0 4.0 0.0 2.0|0|0"),
       "line 2: the cell 3 4 5 90 90 90 does not have the shape that the symmetry requires"},
      {"baymem F m -3 m, a b c of 5.4 6.0 7.0", 7,
       Replace(Replace(Replace(kBayMem, "cell 5.0 5.0 5.0", "cell 5.4 6.0 7.0"), "spacegroup P 1", "spacegroup F m -3 m"),
               "1 0 0 5.0 1.0 0.5\n0 1 0 4.0 0.0 2.0\n", "1 1 1 5.0 1.0 0.5\n2 0 0 4.0 0.0 2.0\n"),
       "line 4: the cell 5.4 6 7 90 90 90 does not have the shape that the symmetry requires"},
      {"fcf P2_1 with gamma 95", 6, Replace(kFcfP21, "_cell_angle_gamma 90", "_cell_angle_gamma 95"),
       "line 7: the cell 5 6 7 90 100 95 does not have the shape that the symmetry requires: a symmetry operator "
       "changes its angle gamma"},
  };
  for (const Case& c : cases) ExpectRefused(c);
}

// An "fcf" file gives each cell parameter on a line of its own: a refusal
// names the line of the item at fault, not the last cell item's (gamma).
TEST_F(CommonChecks, FcfCellRefusalNamesTheItemAtFault) {
  const std::string p21 = kFcfP21;  // a 2, b 3, c 4, alpha 5, beta 6, gamma 7
  const std::string p4 =
      Replace(p21, " '-x, y+1/2, -z'\n", " '-y, x, z'\n '-x, -y, z'\n 'y, -x, z'\n");
  const Case cases[] = {
      {"a negative", 6, Replace(p21, "_cell_length_a 5.0", "_cell_length_a -5.0"),
       "line 2: the cell lengths a, b, c must be positive"},
      {"b too long", 6, Replace(p21, "_cell_length_b 6.0", "_cell_length_b 1e6(2)"),
       "line 3: the cell lengths a, b, c must lie between 0.1 and 100000 angstrom"},
      {"c beyond single precision", 6, Replace(p21, "_cell_length_c 7.0", "_cell_length_c 1e39"),
       "line 4: a cell parameter is not a finite number"},
      {"alpha of 200", 6, Replace(p21, "_cell_angle_alpha 90", "_cell_angle_alpha 200"),
       "line 5: the cell angles must lie between 0 and 180 degrees"},
      {"beta of 0", 6, Replace(p21, "_cell_angle_beta 100", "_cell_angle_beta 0(1)"),
       "line 6: the cell angles must lie between 0 and 180 degrees"},
      // No cell has beta above alpha + gamma: the largest angle is named.
      {"beta of 170 with alpha 40", 6,
       Replace(Replace(p21, "_cell_angle_beta 100", "_cell_angle_beta 170"), "_cell_angle_alpha 90",
               "_cell_angle_alpha 40"),
       "line 6: the cell angles describe no cell"},
      // Against the symmetry: the parameter that the message names.
      {"P2_1 with alpha 95", 6, Replace(p21, "_cell_angle_alpha 90", "_cell_angle_alpha 95"),
       "line 5: the cell 5 6 7 95 100 90 does not have the shape that the symmetry requires: a symmetry operator "
       "changes its angle alpha"},
      {"P2_1 with alpha 90.3 and no uncertainty", 6, Replace(p21, "_cell_angle_alpha 90", "_cell_angle_alpha 90.3"),
       "line 5: the cell 5 6 7 90.3 100 90 does not have the shape that the symmetry requires: a symmetry operator "
       "changes its angle alpha"},
      {"P4 with a and b apart", 6, Replace(p4, "_cell_angle_beta 100", "_cell_angle_beta 90(1)"),
       "line 2: the cell 5 6 7 90 90 90 does not have the shape that the symmetry requires: a symmetry operator "
       "changes its length a"},
  };
  for (const Case& c : cases) ExpectRefused(c);
  // Three uncertainties of alpha cover the 0.3 degree.
  g_printed.clear();
  MEMData3D d;
  EXPECT_TRUE(Read(d, Replace(p21, "_cell_angle_alpha 90", "_cell_angle_alpha 90.3(2)"), 6, "fcf")) << g_printed;
}

// A second definition used to replace the first (or add its rows) silently.
TEST_F(CommonChecks, DefinitionsGivenTwiceAreRefusedNamingTheSecond) {
  const std::string fcf = kFcfP1;
  const Case cases[] = {
      {"second data block", 6, fcf + "data_more\n_cell_length_a 5.0\n",
       "line 21: a second data block (data_more) begins here, the first began on line 1"},
      {"second _cell_length_a", 6, fcf + "_cell_length_a 5.0\n",
       "line 21: _cell_length_a is given a second time (first on line 2)"},
      {"second F000", 6, fcf + "_exptl_crystal_F_000 20\n",
       "line 21: _exptl_crystal_F_000 is given a second time (first on line 8)"},
      {"second symmetry loop", 6, fcf + "loop_\n _symmetry_equiv_pos_as_xyz\n x,y,z\n",
       "line 21: a second loop of symmetry operators (the first began on line 9)"},
      {"second reflection loop", 6, fcf + "loop_\n _refln_index_h\n _refln_index_k\n _refln_index_l\n"
                                        " _refln_F_squared_meas\n _refln_F_squared_sigma\n _refln_F_calc\n"
                                        " _refln_phase_calc\n0 1 0 100.0 4.0 9.0 30.0\n",
       "line 21: a second reflection loop (the first began on line 12)"},
      {"baymem two cell lines", 7, Replace(kBayMem, "endf\n", "endf\ncell 5.4 6.0 7.0 90 90 90\n"),
       "line 11: the keyword \"cell\" is given a second time (first on line 4)"},
      {"baymem electrons against 0 0 0", 7, Replace(kBayMem, "endf", "0 0 0 30 0 0\nendf"),
       "line 10: F000 = 30 contradicts the F000 = 20 of line 6"},
  };
  for (const Case& c : cases) ExpectRefused(c);
}

// Friedel mates of an "fcf" file carry the anomalous differences: they stay
// two observations, as the refinement program wrote them.
TEST_F(CommonChecks, FcfFriedelRowsStay) {
  MEMData3D d;
  ASSERT_TRUE(Read(d, std::string(kFcfP21) + "-1 -2 -3 100.0 4.0 9.0 -30.0\n", 6, "fcf")) << g_printed;
  EXPECT_EQ(d.nref1_, 2);
  EXPECT_EQ(g_printed, "");
}

// Symmetry equivalents in rows of their own must be merged first: the
// refusal names both rows' lines, whichever of them is unobserved, and says
// so. A Friedel mate of an equivalent stays, as the Friedel mate itself does.
TEST_F(CommonChecks, FcfEquivalentRowsAreRefusedUntilMerged) {
  const std::string p21 = kFcfP21;  // 1 2 3 observed on line 21
  const std::string merge =
      " (the same or a symmetry equivalent); merge symmetry equivalents first, into one row per reflection (a "
      "Friedel mate may keep a row of its own).\n";
  const std::string after = "line 22: the reflection -1 2 -3 repeats the reflection 1 2 3 of line 21" + merge;
  const std::string before = "line 21: the reflection -1 2 -3 repeats the reflection 1 2 3 of line 22" + merge;
  const Case cases[] = {
      {"equivalent after", 6, p21 + "-1 2 -3 100.0 4.0 9.0 30.0\n", after.c_str()},
      {"unobserved equivalent before", 6, Replace(p21, "1 2 3 100.0", "-1 2 -3 1.0 4.0 9.0 30.0\n1 2 3 100.0"),
       before.c_str()},
  };
  for (const Case& c : cases) ExpectRefused(c);
  g_printed.clear();
  MEMData3D d;
  ASSERT_TRUE(Read(d, p21 + "1 -2 3 100.0 4.0 9.0 -30.0\n", 6, "fcf")) << g_printed;
  EXPECT_EQ(d.nref1_, 2);
}

// A weakly observed absent reflection stays, as an observation of 0, and the
// user is told how many there are.
TEST_F(CommonChecks, WeakAbsentReflectionsStayWithAWarning) {
  MEMData3D d;
  ASSERT_TRUE(Read(d,
                   Bars("t|5 6 7 90 100 90|P 1 21 1|4 1 8 8 8|40.0 0|4|1 2 3 5.0 1.0 0.5|0 1 0 0.5 0 0.5|"
                        "0 3 0 0.2 0.1 0.5|0 2 0 4.0 0.0 2.0|0|0"),
                   3, "mem"))
      << g_printed;
  EXPECT_EQ(d.nref1_, 4);
  EXPECT_NE(g_printed.find("Warning: 2 observed reflection(s) of " + path_ +
                           " are systematically absent in space group P 21"),
            std::string::npos)
      << g_printed;
}

// The symmetry makes an absent reflection's structure factor 0 whatever the
// density: a weak one is fitted as an observation of 0, both parts, with its
// weight (its uncertainty) as read; for squared amplitudes ("mep") too. The
// reflection 0 1 0 is absent in P2_1; 1 2 3 beside it is kept as given.
TEST_F(CommonChecks, WeakAbsentReflectionsAreObservationsOfZero) {
  const struct {
    const char* what;
    int type;
    const char* ext;
    std::string text;
    double weight;  // of 0 1 0, as read
  } cases[] = {
      {"mem", 3, "mem", Bars("t|5 6 7 90 100 90|P 1 21 1|4 1 8 8 8|40.0 0|2|1 2 3 5.0 1.0 0.5|0 1 0 0.6 -0.8 0.5|0|0"),
       4.0},
      {"mep", 8, "mep", Bars("t|5 6 7 90 100 90|P 1 21 1|4 1 8 8 8|400.0 0|2|1 2 3 25.0 0 0.5|0 1 0 1.0 0 0.5|0|0"),
       4.0},
      // w = 1 / (0.25 T^2 (1/(Io E) + q)) with T = 10, Io = 100, q = 0.01 (single precision).
      {"fos", 5, "fos", Bars("t|5 6 7 90 100 90|P 1 21 1|8 8 8 4 1|1.0 0.1|40.0 0 0|2|1 2 3 5.0 1.0 10 100|"
                             "0 1 0 0.6 -0.8 10 100|0|0"),
       2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_printed.clear();
    MEMData3D d;
    ASSERT_TRUE(Read(d, c.text, c.type, c.ext)) << g_printed;
    EXPECT_NE(g_printed.find("Warning: 1 observed reflection(s) of " + path_ + " are systematically absent"),
              std::string::npos)
        << g_printed;
    ASSERT_EQ(d.nref1_, 2);
    EXPECT_EQ(d.fobs_re_[1], 0.0);
    EXPECT_EQ(d.fobs_im_[1], 0.0);
    EXPECT_NEAR(d.weight_[1], c.weight, 1e-6);
    EXPECT_NE(d.fobs_re_[0], 0.0);
  }
}

TEST_F(CommonChecks, FfoIsJudgedWithTheAlbFilesCellAndF000) {
  const struct {
    const char* what;
    const char* lines;
    const char* problem;
  } cases[] = {
      {"0 0 0 as a reflection", "1 0 0 0 20 0 0 0 0 2\n0 0 0 0 90 0 0 0 0 2\n", "line 2: the reflection 0 0 0 is F000"},
      {"Friedel mate", "1 2 3 0 20 0 0 0 0 2\n-1 -2 -3 0 20 0 0 0 0 2\n",
       "line 2: the reflection -1 -2 -3 repeats the reflection 1 2 3 of line 1"},
      {"repeated", "< head\n1 2 3 0 20 0 0 0 0 2\n1 2 3 0 20 0 0 0 0 2\n",
       "line 3: the reflection 1 2 3 repeats the reflection 1 2 3 of line 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_printed.clear();
    MEMData3D d;
    EXPECT_FALSE(ReadFfo(d, c.lines));
    EXPECT_NE(g_printed.find("Error in " + path_ + ", " + c.problem), std::string::npos) << g_printed;
  }
  // F000 beyond the data: the "alb" file's line is named.
  g_printed.clear();
  MEMData3D d;
  EXPECT_FALSE(ReadFfo(d, "1 2 3 0 200 0 0 0 0 2000\n"));
  EXPECT_NE(g_printed.find("Error in " + dir_ + "/a.alb, line 6: F000 (100 in all) is smaller than the observed |F| = 200"),
            std::string::npos)
      << g_printed;
  g_printed.clear();
  MEMData3D good;
  EXPECT_TRUE(ReadFfo(good, "1 2 3 0 20 0 0 0 0 2\n0 1 0 0 10 0 0 0 0 2\n")) << g_printed;
}

// ------------------------------------------------------------ cell metric

struct MetricCase {
  int number, setting;
  float cell[6];
  float su[6];
  bool fits;
};

TEST(CellMetric, RefinedCellsPassAndContradictionsAreFound) {
  IO::Init(KORVANE_EXE);
  ASSERT_TRUE(_SpaceGroup::LoadSpaceGroupStd());
  const MetricCase cases[] = {
      // Cells of the examples, as their data sets give them.
      {227, 2, {5.4309f, 5.4309f, 5.4309f, 90, 90, 90}, {}, true},
      {225, 1, {5.6411f, 5.6411f, 5.6411f, 90, 90, 90}, {}, true},
      {4, 1, {7.7727f, 8.7216f, 10.8637f, 90, 102.983f, 90}, {0.0009f, 0.0011f, 0.0011f, 0, 0.011f, 0}, true},
      {221, 1, {4.123f, 4.123f, 4.123f, 90, 90, 90}, {}, true},
      // Rounding of a refined cell, and uncertainties that cover a larger
      // difference.
      {221, 1, {5.4309f, 5.4313f, 5.4306f, 90, 90, 90.05f}, {}, true},
      {221, 1, {5.43f, 5.46f, 5.43f, 90, 90, 90}, {0.01f, 0.01f, 0.01f, 0, 0, 0}, true},
      {168, 1, {5.0f, 5.0f, 8.0f, 90, 90, 120}, {}, true},
      {4, 1, {5.0f, 6.0f, 7.0f, 90.04f, 100, 89.97f}, {}, true},
      // Contradictions.
      {221, 1, {3, 4, 5, 90, 90, 90}, {}, false},
      {225, 1, {5.4f, 6.0f, 7.0f, 90, 90, 90}, {}, false},
      {221, 1, {5.43f, 5.46f, 5.43f, 90, 90, 90}, {}, false},
      {168, 1, {5.0f, 5.0f, 8.0f, 90, 90, 90}, {}, false},
      {4, 1, {5.0f, 6.0f, 7.0f, 91, 100, 90}, {}, false},
      {47, 1, {5.0f, 6.0f, 7.0f, 90, 90, 95}, {}, false},
  };
  for (const MetricCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.number << ": " << c.cell[0] << " " << c.cell[1] << " " << c.cell[2] << " "
                                    << c.cell[3] << " " << c.cell[4] << " " << c.cell[5]);
    UnitCell cell;
    ASSERT_NE(cell.setSpgNumber(c.number, c.setting), 0);
    ASSERT_TRUE(cell.createSymmetryOP());
    const std::string problem = CellMetricProblem(c.cell, c.su, cell.symOp_);
    EXPECT_EQ(problem.empty(), c.fits) << problem;
  }
}

}  // namespace
