// The reader of reflection files in CIF syntax ("fcf"): the conversions of a
// reflection row, the items and loops as real refinement programs write them,
// the refusals, the Patterson reading of squared amplitudes, and the two real
// files of the examples (sucrose with phases, NaCl without).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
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

const std::string kExamples = std::string(KORVANE_SOURCE_DIR) + "/examples/";

double kPi() { return 3.141592653589793; }

const char* const kCell =
    "data_test\n"
    "_cell_length_a 4.0\n"
    "_cell_length_b 4.4\n"
    "_cell_length_c 4.8\n"
    "_cell_angle_alpha 88\n"
    "_cell_angle_beta 95\n"
    "_cell_angle_gamma 92\n"
    "_exptl_crystal_F_000 14\n";

const char* const kP1 =
    "loop_\n"
    " _space_group_symop_operation_xyz\n"
    " 'x, y, z'\n";

const char* const kF2Header =
    "loop_\n"
    " _refln_index_h\n _refln_index_k\n _refln_index_l\n"
    " _refln_F_squared_meas\n _refln_F_squared_sigma\n _refln_F_calc\n _refln_phase_calc\n";

const char* const kABHeader =
    "loop_\n"
    " _refln_index_h\n _refln_index_k\n _refln_index_l\n"
    " _refln_F_meas\n _refln_F_sigma\n _refln_A_calc\n _refln_B_calc\n";

// A P1 data set with the given reflection loop (header and rows).
std::string P1Fcf(const std::string& loop) { return std::string(kCell) + kP1 + loop; }

// The sucrose example: the refinement program's file with the F000 that it
// did not write added as one line.
const char* const kSucroseF000 = "_exptl_crystal_F_000              364\n";
std::string SucroseWithF000() { return test_files::ReadFile(kExamples + "sucrose/sucrose.fcf"); }

// The file as the refinement program wrote it.
std::string SucroseAsWritten() {
  std::string text = SucroseWithF000();
  const std::size_t at = text.find(kSucroseF000);
  if (at != std::string::npos) text.erase(at, std::strlen(kSucroseF000));
  return text;
}

class FcfReader : public ReaderTest {
 protected:
  // Writes text as a file and reads it with the reader alone (no symmetry
  // expansion, no completion).
  bool Read(MEMData3D& d, const std::string& text) { return d.ReadFCF(WriteDataSet(d, text, 6, "fcf")); }

  // The refusal printed for line n of the file just read.
  std::string ErrorAt(int line) const { return "Error in " + path_ + ", line " + std::to_string(line) + ": "; }
};

// ------------------------------------------------------------ reflection rows

struct RowCase {
  const char* header;
  const char* row;
  bool observed;
  double re, im, sigma;
};

TEST_F(FcfReader, RowConversions) {
  const double r2 = std::sqrt(2.0);
  const RowCase cases[] = {
      // F^2 with F_calc and phase: F = 10, s = 4/(10 sqrt 2), amplitude with
      // the calculated phase of 30 degrees.
      {kF2Header, "1 0 0 100.0 4.0 9.0 30.0", true, 10 * std::cos(kPi() / 6), 5.0, 4 / (10 * r2)},
      // F^2 below 0: F = 0, s = 4/(Fc sqrt 2), 3 s > 0: unobserved (0, 0).
      {kF2Header, "1 0 0 -4.0 4.0 9.0 30.0", false, 0.0, 0.0, 4 / (9 * r2)},
      // F with A and B: 3 s > F is unobserved, F = 3 s is observed; the
      // phase is that of A + iB.
      {kABHeader, "1 0 0 2.0 1.0 3.0 4.0", false, 1.2, 1.6, 1.0},
      {kABHeader, "1 0 0 3.0 1.0 3.0 4.0", true, 1.8, 2.4, 1.0},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.row);
    MEMData3D d;
    d.param_.coef_E_ = 2.0f;
    ASSERT_TRUE(Read(d, P1Fcf(std::string(c.header) + c.row + "\n" + "0 1 0 100.0 1.0 9.0 0.0\n")))
        << g_printed;
    // The second row keeps every data set observable.
    ASSERT_EQ(d.nref1_ + d.nref3_, 2);
    ASSERT_EQ(d.nref3_, c.observed ? 0 : 1);
    if (c.observed) {
      EXPECT_NEAR(d.fobs_re_[0], c.re, 1e-12);
      EXPECT_NEAR(d.fobs_im_[0], c.im, 1e-12);
      EXPECT_NEAR(d.weight_[0], 2.0 / (c.sigma * c.sigma), 1e-9);
      EXPECT_EQ(d.adhoc_weight_[0], 1.0);
    } else {
      EXPECT_NEAR(d.unobs_re_[0], c.re, 1e-12);
      EXPECT_NEAR(d.unobs_im_[0], c.im, 1e-12);
      EXPECT_NEAR(d.unobs_sigma_[0], c.sigma, 1e-12);
      // Unobserved reflections follow the observed ones.
      const int* h = d.reflections_[1]->hkl_[0];
      EXPECT_EQ(std::vector<int>(h, h + 3), (std::vector<int>{1, 0, 0}));
    }
  }
}

TEST_F(FcfReader, CellWithUncertaintiesF000AndSuggestedGrid) {
  MEMData3D d;
  std::string text = P1Fcf(std::string(kF2Header) + "1 0 0 100.0 4.0 9.0 30.0\n");
  text.replace(text.find("_cell_length_a 4.0"), 18, "_cell_length_a 5.4309(2)");
  text.replace(text.find("_exptl_crystal_F_000 14"), 23, "_exptl_crystal_F_000 14 -3.5");
  // A grid set before (as an "alb" file would) gives way to the suggested one.
  d.grid_[0] = d.grid_[1] = d.grid_[2] = 7;
  ASSERT_TRUE(Read(d, text)) << g_printed;
  EXPECT_FLOAT_EQ(d.cell_.latticeParam_[0], 5.4309f);
  EXPECT_FLOAT_EQ(d.cell_.latticeParamSu_[0], 0.0002f);
  EXPECT_FLOAT_EQ(d.cell_.latticeParam_[4], 95.0f);
  EXPECT_EQ(d.f000_pos_, 14.0);
  EXPECT_EQ(d.f000_neg_, -3.5);
  EXPECT_STREQ(d.title_, "MEM data calculated by Korvane.");
  int grid[3];
  ASSERT_TRUE(d.cell_.CalcGridNo(grid, 0.1f));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d.grid_[i], grid[i]);
  EXPECT_NEAR(d.voxel_volume_ * grid[0] * grid[1] * grid[2], d.cell_.ortho_.Determinant(), 1e-9);
}

// ------------------------------------------------------------ symmetry loops

TEST_F(FcfReader, SymmetryLoopsAsProgramsWriteThem) {
  const char* const loops[] = {
      // identifier first (the sucrose file)
      "loop_\n _space_group_symop_id\n _space_group_symop_operation_xyz\n 1 x,y,z\n 2 -x,y+1/2,-z\n",
      // identifier after the operator
      "loop_\n _space_group_symop_operation_xyz\n _space_group_symop_id\n x,y,z 1\n -x,y+1/2,-z 2\n",
      // quoted, with blanks, older names (the NaCl file)
      "loop_\n _symmetry_equiv_pos_as_xyz\n 'x, y, z'\n \"-x, y+1/2, -z\"\n",
      // unquoted with blanks in the last column, and a comment
      "loop_\n _symmetry_equiv_pos_site_id\n _symmetry_equiv_pos_as_xyz\n 1 x, y, z  # identity\n 2 -x, y+1/2, -z\n",
      // names and operators in capitals
      "LOOP_\n _Space_Group_Symop_Operation_XYZ\n 'X,Y,Z'\n '-X,Y+1/2,-Z'\n",
  };
  for (const char* loop : loops) {
    SCOPED_TRACE(loop);
    MEMData3D d;
    const std::string text = std::string(kCell) + loop + kF2Header + "1 0 0 100.0 4.0 9.0 30.0\n";
    ASSERT_TRUE(Read(d, text)) << g_printed;
    EXPECT_EQ(d.cell_.spgNumber_, 4);
    EXPECT_EQ(d.cell_.symOp_.size(), 2u);
  }
}

TEST_F(FcfReader, OperatorThatIsNoOperatorIsRefused) {
  for (const char* op : {"'x, y'", "'2x, y, z'", "'x, x, z'"}) {
    MEMData3D d;
    const std::string text =
        std::string(kCell) + "loop_\n _space_group_symop_operation_xyz\n 'x,y,z'\n " + op + "\n" + kF2Header +
        "1 0 0 100.0 4.0 9.0 30.0\n";
    EXPECT_FALSE(Read(d, text)) << op;
    EXPECT_NE(g_printed.find(ErrorAt(12)), std::string::npos) << g_printed;
    EXPECT_NE(g_printed.find("is not a symmetry operator"), std::string::npos) << g_printed;
    g_printed.clear();
  }
}

// ------------------------------------------------------------ CIF text

TEST_F(FcfReader, RealCifText) {
  MEMData3D d;
  // Names in any case; a row far longer than 149 characters; a text field
  // whose lines look like a loop; the last row without a line end.
  const std::string pad(300, ' ');
  const std::string text = std::string(kCell) + kP1 +
                           ";\nloop_\n_refln_index_h\n9 9 9 1 1 1 1\n;\n"
                           "LOOP_\n _REFLN_INDEX_H\n _Refln_Index_K\n _refln_index_l\n _REFLN_F_SQUARED_MEAS\n"
                           " _refln_f_squared_sigma\n _refln_F_CALC\n _refln_phase_calc\n"
                           "1 0 0" + pad + "100.0 4.0 9.0 30.0\n"
                           "0 1 0 100.0 4.0 9.0 30.0\n"
                           "0 0 1 100.0 4.0 9.0 30.0";
  ASSERT_TRUE(Read(d, text)) << g_printed;
  ASSERT_EQ(d.nref1_, 3);
  EXPECT_EQ(d.nref3_, 0);
  const int* last = d.reflections_[2]->hkl_[0];
  EXPECT_EQ(std::vector<int>(last, last + 3), (std::vector<int>{0, 0, 1}));
}

TEST_F(FcfReader, EachLoopIsReadByItsOwnHeader) {
  MEMData3D d;
  // A reflection loop whose columns stand in another order, and a loop of
  // other items after the reflections, its rows as long as reflection rows.
  const std::string text = P1Fcf(std::string("loop_\n _refln_phase_calc\n _refln_F_calc\n _refln_F_squared_sigma\n"
                                             " _refln_F_squared_meas\n _refln_index_l\n _refln_index_k\n _refln_index_h\n"
                                             "30.0 9.0 4.0 100.0 0 0 1\n90.0 9.0 4.0 100.0 0 1 0\n") +
                                 "loop_\n _atom_type_symbol\n _a\n _b\n _c\n _d\n _e\n _f\n C 1 2 3 4 5 6\n");
  ASSERT_TRUE(Read(d, text)) << g_printed;
  ASSERT_EQ(d.nref1_, 2);
  const int* h = d.reflections_[1]->hkl_[0];
  EXPECT_EQ(std::vector<int>(h, h + 3), (std::vector<int>{0, 1, 0}));
  EXPECT_NEAR(d.fobs_re_[1], 0.0, 1e-12);
  EXPECT_NEAR(d.fobs_im_[1], 10.0, 1e-12);
}

TEST_F(FcfReader, TextFieldEndsTheRows) {
  MEMData3D d;
  std::string text =
      P1Fcf(std::string(kF2Header) + "1 0 0 100.0 4.0 9.0 30.0\n;\n0 1 0 100.0 4.0 9.0 30.0\n;\n_cell_length_a 5.0\n");
  text.erase(text.find("_cell_length_a 4.0\n"), 19);
  ASSERT_TRUE(Read(d, text)) << g_printed;
  EXPECT_EQ(d.nref1_, 1);
  // The item after the text field is read.
  EXPECT_FLOAT_EQ(d.cell_.latticeParam_[0], 5.0f);
}

TEST_F(FcfReader, OverlongLineIsRefusedWithItsNumber) {
  MEMData3D d;
  const std::string text = P1Fcf(std::string(kF2Header) + "1 0 0 100.0 4.0 9.0 30.0" + std::string(70000, ' ') + "\n");
  EXPECT_FALSE(Read(d, text));
  EXPECT_EQ(g_printed, ErrorAt(20) + "the line is longer than 65536 characters.\n");
}

// A NUL byte would end the value it stands in: 24.8 would be read for 24.866.
TEST_F(FcfReader, NulByteIsRefusedWithItsLine) {
  MEMData3D d;
  const std::string row = std::string("1 0 0 24.8") + '\0' + "66 4.0 9.0 30.0\n";
  EXPECT_FALSE(Read(d, P1Fcf(std::string(kF2Header) + row)));
  EXPECT_EQ(g_printed, ErrorAt(20) + "the line holds a NUL byte; the file is not a text data set.\n");
}

// ------------------------------------------------------------ phases

TEST_F(FcfReader, ReflectionWithoutCalculatedAmplitudeIsLeftOutWithOneWarning) {
  MEMData3D d;
  ASSERT_TRUE(Read(d, P1Fcf(std::string(kF2Header) +
                            "1 0 0 100.0 4.0 0.0 30.0\n0 1 0 100.0 4.0 9.0 30.0\n0 0 1 -1.0 4.0 0.0 0.0\n")))
      << g_printed;
  EXPECT_EQ(d.nref1_, 1);
  EXPECT_EQ(d.nref3_, 0);
  EXPECT_EQ(g_printed, "Warning: 2 reflection(s) of " + path_ +
                           " have a calculated amplitude of 0, hence no phase; they are left out.\n");
}

TEST_F(FcfReader, FileWithoutPhasesIsRefusedWithWhatItNeeds) {
  MEMData3D d;
  EXPECT_FALSE(Read(d, P1Fcf(std::string(kF2Header) + "1 0 0 100.0 4.0 0.0 30.0\n")));
  EXPECT_NE(g_printed.find("no reflection of the file has a phase"), std::string::npos) << g_printed;
  EXPECT_NE(g_printed.find("_refln_F_calc with _refln_phase_calc"), std::string::npos) << g_printed;

  // NaCl: squared amplitudes observed and calculated, no phases.
  g_printed.clear();
  MEMData3D nacl;
  const std::string path = kExamples + "nacl/NaCl.fcf";
  EXPECT_FALSE(nacl.ReadFCF(path));
  EXPECT_EQ(g_printed.rfind("Error in " + path + ", line 215: the reflection loop has no phases: a phased analysis "
                            "needs the columns _refln_A_calc and _refln_B_calc, or _refln_F_calc with "
                            "_refln_phase_calc; named by an \"alb\" file, the data set runs as a Patterson analysis",
                            0),
            0u)
      << g_printed;
}

// ------------------------------------------------------------ refusals

struct Refusal {
  const char* remove;  // text taken out of the base data set
  const char* add;     // text put in its place
  const char* problem;
};

TEST_F(FcfReader, RefusalsNameFileLineAndProblem) {
  const std::string base = P1Fcf(std::string(kF2Header) + "1 0 0 100.0 4.0 9.0 30.0\n");
  const Refusal cases[] = {
      {"_exptl_crystal_F_000 14\n", "", "line 20: the file ends without F000: add the item _exptl_crystal_F_000"},
      {"_cell_length_b 4.4\n", "", "line 20: the file ends without giving the cell item _cell_length_b"},
      {"_cell_angle_gamma 92", "_cell_angle_gamma ?", "line 7: _cell_angle_gamma is not a number (?)"},
      {"_cell_angle_gamma 92", "_cell_angle_gamma 200", "line 7: the cell angles must lie between 0 and 180 degrees"},
      {"_cell_angle_gamma 92\n", "_cell_angle_gamma\n", "line 7: the item _cell_angle_gamma has no value"},
      {"loop_\n _space_group_symop_operation_xyz\n 'x, y, z'\n", "",
       "line 18: the file ends without a loop of symmetry operators"},
      {"1 0 0 100.0 4.0 9.0 30.0", "1 0 0 100.0 0.0 9.0 30.0",
       "line 20: the observed reflection 1 0 0 has the uncertainty 0"},
      {"1 0 0 100.0 4.0 9.0 30.0", "1 0 0 100.0 4.0 ? 30.0", "line 20: the value '?' of column _refln_f_calc is not a number"},
      {"1 0 0 100.0 4.0 9.0 30.0", "1 0.5 0 100.0 4.0 9.0 30.0", "line 20: the Miller index '0.5' is not an integer"},
      {"1 0 0 100.0 4.0 9.0 30.0", "1 0 0 100.0 4.0 9.0", "line 20: the last row of the reflection loop holds 6 values"},
      {"1 0 0 100.0 4.0 9.0 30.0", "1 0 0 1.0 4.0 9.0 30.0", "line 21: the file holds no observed reflection"},
      {" _refln_F_squared_sigma\n", "", "line 12: the reflection loop has no observed values"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.problem);
    std::string text = base;
    const std::size_t at = text.find(c.remove);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::string(c.remove).size(), c.add);
    MEMData3D d;
    g_printed.clear();
    EXPECT_FALSE(Read(d, text));
    EXPECT_EQ(g_printed.rfind("Error in " + path_ + ", " + c.problem, 0), 0u) << g_printed;
  }
}

// ------------------------------------------------------------ Patterson reading

TEST_F(FcfReader, PattersonReadingKeepsSquaredAmplitudesAndTheGivenGrid) {
  const std::string path = kExamples + "nacl/NaCl.fcf";
  MEMData3D d;
  d.param_.hkl0_flag_ = 1;
  d.grid_[0] = d.grid_[1] = d.grid_[2] = 48;
  ASSERT_TRUE(d.ReadFCF(path)) << g_printed;
  EXPECT_EQ(d.grid_[0], 48);
  EXPECT_EQ(d.grid_[2], 48);
  EXPECT_EQ(d.cell_.spgNumber_, 225);
  EXPECT_EQ(d.cell_.symOp_.size(), 192u);
  // The Patterson function's F000: the square of the crystal's 112.
  EXPECT_EQ(d.f000_pos_, 112.0 * 112.0);
  EXPECT_EQ(d.nref1_ + d.nref3_, 111);
  // First row: 1 1 1, F^2 calc 327.34, F^2 meas 374.53, sigma 1.62.
  const int* h = d.reflections_[0]->hkl_[0];
  EXPECT_EQ(std::vector<int>(h, h + 3), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(d.fobs_re_[0], 374.53);
  EXPECT_EQ(d.fobs_im_[0], 0.0);
  EXPECT_NEAR(d.weight_[0], 1.0 / (1.62 * 1.62), 1e-12);

  // Without a grid of its own the suggested one.
  MEMData3D fresh;
  fresh.param_.hkl0_flag_ = 1;
  ASSERT_TRUE(fresh.ReadFCF(path)) << g_printed;
  int grid[3];
  ASSERT_TRUE(fresh.cell_.CalcGridNo(grid, 0.1f));
  EXPECT_EQ(fresh.grid_[0], grid[0]);
  EXPECT_EQ(fresh.nref1_, d.nref1_);
}

TEST_F(FcfReader, PattersonReadingSquaresFColumnsAndScalesTheirUncertainty) {
  // F columns: the observed value is F^2 and its uncertainty sigma(F) F,
  // whichever of the two columns comes first; 3 sigma above F^2 is
  // unobserved. No calculated columns are needed.
  const char* const headers[] = {
      "loop_\n _refln_index_h\n _refln_index_k\n _refln_index_l\n _refln_F_meas\n _refln_F_sigma\n",
      "loop_\n _refln_index_h\n _refln_index_k\n _refln_index_l\n _refln_F_sigma\n _refln_F_meas\n",
  };
  for (int order = 0; order < 2; ++order) {
    SCOPED_TRACE(headers[order]);
    // (F, sigma) = (10, 0.5): F^2 = 100, sigma 5, observed; (2, 1): F^2 = 4,
    // sigma 2, 3 sigma = 6 > 4, unobserved.
    const std::string rows = order == 0 ? "1 0 0 10.0 0.5\n0 1 0 2.0 1.0\n" : "1 0 0 0.5 10.0\n0 1 0 1.0 2.0\n";
    MEMData3D d;
    d.param_.hkl0_flag_ = 1;
    d.param_.coef_E_ = 2.0f;
    ASSERT_TRUE(Read(d, P1Fcf(headers[order] + rows))) << g_printed;
    ASSERT_EQ(d.nref1_, 1);
    ASSERT_EQ(d.nref3_, 1);
    EXPECT_EQ(d.fobs_re_[0], 100.0);
    EXPECT_EQ(d.fobs_im_[0], 0.0);
    EXPECT_DOUBLE_EQ(d.weight_[0], 2.0 / 25.0);
    EXPECT_EQ(d.unobs_re_[0], 4.0);
    EXPECT_EQ(d.unobs_im_[0], 0.0);
    EXPECT_EQ(d.unobs_sigma_[0], 2.0);
    EXPECT_EQ(d.f000_pos_, 14.0 * 14.0);
  }
}

// ------------------------------------------------------------ sucrose

TEST_F(FcfReader, SucroseReadsAsP21WithItsFriedelMatesKept) {
  MEMData3D plain;
  EXPECT_FALSE(Read(plain, SucroseAsWritten()));
  EXPECT_NE(g_printed.find("the file ends without F000"), std::string::npos) << g_printed;

  MEMData3D d;
  WriteDataSet(d, SucroseWithF000(), 6, "fcf");
  g_printed.clear();
  ASSERT_TRUE(d.ReadFobs()) << g_printed;
  EXPECT_EQ(g_printed, "");
  EXPECT_EQ(d.cell_.spgNumber_, 4);
  EXPECT_EQ(d.cell_.centro_, 0);
  EXPECT_EQ(d.f000_pos_, 364.0);
  EXPECT_FLOAT_EQ(d.cell_.latticeParamSu_[4], 0.011f);
  // Every row is a reflection; the 44 negative F^2 are among the unobserved.
  EXPECT_EQ(d.nref1_ + d.nref3_, 3318);
  EXPECT_GE(d.nref3_, 44);

  // Friedel mates listed as rows of their own stay two observations of the
  // same structure factor: each holds the other among its equivalents, and
  // their observed values are complex conjugates within the phase precision.
  std::map<std::tuple<int, int, int>, int> observed;
  for (int i = 0; i < d.nref1_; ++i) {
    const int* h = d.reflections_[i]->hkl_[0];
    observed[std::make_tuple(h[0], h[1], h[2])] = i;
  }
  int pairs = 0;
  for (int i = 0; i < d.nref1_; ++i) {
    const StructureFactor* sf = d.reflections_[i];
    const int* h = sf->hkl_[0];
    const auto mate = observed.find(std::make_tuple(-h[0], -h[1], -h[2]));
    if (mate == observed.end()) continue;
    ++pairs;
    bool holds = false;
    for (std::size_t e = 0; e < sf->hkl_.size(); ++e) {
      const int* g = sf->hkl_[e];
      holds = holds || (g[0] == -h[0] && g[1] == -h[1] && g[2] == -h[2]);
    }
    EXPECT_TRUE(holds) << h[0] << " " << h[1] << " " << h[2];
    const double phase = std::atan2(d.fobs_im_[i], d.fobs_re_[i]);
    const double mate_phase = std::atan2(d.fobs_im_[mate->second], d.fobs_re_[mate->second]);
    EXPECT_NEAR(std::remainder(phase + mate_phase, 2 * kPi()), 0.0, 0.05) << h[0] << " " << h[1] << " " << h[2];
  }
  EXPECT_GT(pairs, 1000);
}

}  // namespace
