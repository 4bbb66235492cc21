// "alb" files and "ffo" data sets read into the data object: the element list
// (with atomic numbers from the element table) or the F000 line, the data-set
// path relative to the "alb" file, the settings items, the refusals of lines
// too short for their values; the "ffo" reflection lines with their weights;
// F000 from the elements; the Wilson line.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/IO.h"
#include "base/StructureFactor.h"
#include "core/Element.h"
#include "core/SpaceGroup.h"
#include "mem/MEMData3D.h"
#include "mem/input/ElementsF000.h"
#include "mem/input/WilsonLine.h"
#include "print_capture.h"
#include "test_files.h"

namespace {

class AlbFile : public ::testing::Test {
 protected:
  void SetUp() override {
    IO::Init(KORVANE_EXE);
    static const bool tables = _SpaceGroup::LoadSpaceGroupStd();
    ASSERT_TRUE(tables);
    dir_ = test_files::MakeTempDir("korvane_alb");
    ASSERT_FALSE(dir_.empty());
    print_capture::Text().clear();
    IO::Printf = print_capture::Capture;
    IO::PrintError = print_capture::Capture;
  }
  void TearDown() override {
    IO::Init(KORVANE_EXE);
    test_files::RemoveDir(dir_);
  }

  // An "alb" file with the given items 0 to 3 and further lines.
  std::string WriteAlb(const std::string& items, const std::string& name = "a.alb") {
    const std::string path = dir_ + "/" + name;
    test_files::WriteFile(path, "# comment\ntitle of the run\n\n5.0 6.0 7.0 90 100 90\n" + items);
    return path;
  }

  std::string Messages() const { return print_capture::Text(); }

  std::string dir_;
  MEMData3D d_;
};

TEST_F(AlbFile, ElementListWithAtomicNumbersAndTheSettingsItems) {
  const std::string path =
      WriteAlb("14 1 12 16 18\nfree\n2\nSi 8\nO16\ndata/x.mem\n0.71\nI\n0.05\n0.5\n-\n-\n-\n250\nanything\n");
  ASSERT_TRUE(d_.ReadAlb(path)) << Messages();
  EXPECT_STREQ(d_.title_, "title of the run");
  EXPECT_FLOAT_EQ(d_.cell_.latticeParam_[4], 100.0f);
  EXPECT_EQ(d_.cell_.spgNumber_, 14);
  EXPECT_EQ(d_.grid_[0], 12);
  EXPECT_EQ(d_.grid_[2], 18);
  ASSERT_EQ(d_.elements_.size(), 2u);
  EXPECT_STREQ(d_.elements_[0]->symbol_, "Si");
  EXPECT_EQ(d_.elements_[0]->atomicNumber_, 14);
  EXPECT_STREQ(d_.elements_[1]->symbol_, "O");
  EXPECT_EQ(d_.elements_[1]->atomicNumber_, 8);
  EXPECT_EQ(d_.element_counts_, (std::vector<int>{8, 16}));
  // The data set lies relative to the "alb" file.
  EXPECT_EQ(d_.param_.data_path_, dir_ + "/data/x.mem");
  EXPECT_EQ(d_.param_.type_, DataSetType::kMem);
  EXPECT_EQ(d_.param_.out_path_, dir_ + "/data/x.out");
  EXPECT_DOUBLE_EQ(d_.param_.lambda_, 0.05);
  EXPECT_FLOAT_EQ(d_.param_.coef_E_, 0.5f);
  EXPECT_EQ(d_.param_.max_cycles_, 250);
  EXPECT_EQ(d_.param_.hkl0_flag_, 1);
  EXPECT_EQ(d_.f000_pos_, 0.0);
  // F000 from the elements: the square of their 8 x 14 + 16 x 8 electrons.
  ASSERT_TRUE(TakeF000FromElements(d_, "x"));
  EXPECT_DOUBLE_EQ(d_.f000_pos_, 240.0 * 240.0);
}

TEST_F(AlbFile, F000LineInsteadOfElements) {
  ASSERT_TRUE(d_.ReadAlb(WriteAlb("1 1 0 0 0\n-\n0\n1 200.0 -10.0\nx.ffo\n"))) << Messages();
  EXPECT_TRUE(d_.elements_.empty());
  EXPECT_DOUBLE_EQ(d_.param_.alb_value_, 1.0);
  EXPECT_DOUBLE_EQ(d_.f000_pos_, 200.0);
  EXPECT_DOUBLE_EQ(d_.f000_neg_, -10.0);
  EXPECT_EQ(d_.param_.type_, DataSetType::kFfo);
  EXPECT_EQ(d_.param_.data_path_, dir_ + "/x.ffo");
}

struct Refusal {
  const char* name;
  const char* items;
  const char* message;
};

TEST_F(AlbFile, LinesTooShortForTheirValuesAreRefusedWithTheLine) {
  const Refusal cases[] = {
      {"space group without setting", "14\n", "line 5: the space-group line needs"},
      {"two of three grid divisions", "14 1 12 16\n", "line 5: the space-group line gives 2 of the three grid"},
      {"setting not tabulated", "14 99 0 0 0\n", "space group 14 has no setting 99"},
      {"element count missing", "14 1 0 0 0\n-\nx\n", "line 7: the line of the number of elements holds no number"},
      {"element line too short", "14 1 0 0 0\n-\n1\nSi\n", "line 8: an element line needs"},
      {"unknown element", "14 1 0 0 0\n-\n1\nXq 3\n", "the element Xq is not in the element table"},
      {"element list cut short", "14 1 0 0 0\n-\n2\nSi 1\n", "the file ends before element 2 of the 2"},
      {"F000 line too short", "14 1 0 0 0\n-\n0\n1\n", "line 8: the F000 line needs"},
      {"lambda without number", "14 1 0 0 0\n-\n0\n1 20 0\nx.mem\n-\n-\nnone\n",
       "line 12: the lambda line holds no number"},
      {"cycles without number", "14 1 0 0 0\n-\n0\n1 20 0\nx.mem\n-\n-\n1\n1\n-\n-\n-\nmany\n",
       "line 17: the line of the maximum number of cycles holds no number"},
      {"a conditions file", "14 1 0 0 0\n-\n0\n1 20 0\nrun.prf\n", "is not a data set"},
      {"no data set", "14 1 0 0 0\n-\n0\n1 20 0\n", "the file ends before the data-set line"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    MEMData3D d;
    print_capture::Text().clear();
    EXPECT_FALSE(d.ReadAlb(WriteAlb(c.items)));
    EXPECT_NE(Messages().find(c.message), std::string::npos) << Messages();
    EXPECT_NE(Messages().find("Error in " + dir_ + "/a.alb"), std::string::npos) << Messages();
  }
  // The cell needs six numbers.
  print_capture::Text().clear();
  const std::string path = dir_ + "/b.alb";
  test_files::WriteFile(path, "title\n5 6 7 90 100\n");
  EXPECT_FALSE(d_.ReadAlb(path));
  EXPECT_NE(Messages().find("line 2: the cell line needs six numbers"), std::string::npos) << Messages();
  // A file that cannot be opened: the message only.
  print_capture::Text().clear();
  EXPECT_FALSE(d_.ReadAlb(dir_ + "/missing.alb"));
  EXPECT_EQ(Messages(), "Input file could not be opened.\n" + dir_ + "/missing.alb\n");
}

// Numbers are read whole and named as written: reading only their start ran
// 2 cycles for 2.5 and 1 for 1e12, and space group 14 for 14.5.
TEST_F(AlbFile, NumbersAreReadWholeAndNamedAsWritten) {
  const std::string head = "14 1 0 0 0\n-\n0\n1 20 0\nx.mem\n-\n-\n";
  const struct {
    const char* name;
    std::string items;
    const char* message;
  } cases[] = {
      {"cycles 2.5", (head + "1\n1\n-\n-\n-\n2.5\n"),
       "line 17: the maximum number of cycles must be a whole number of 0 or more; 2.5 is not a whole number."},
      {"cycles .5", (head + "1\n1\n-\n-\n-\n.5\n"),
       "line 17: the maximum number of cycles must be a whole number of 0 or more; .5 is not a whole number."},
      {"cycles 1e12", (head + "1\n1\n-\n-\n-\n1e12\n"),
       "line 17: the maximum number of cycles must be a whole number of 0 or more; 1e12 is not a whole number."},
      {"cycles 2147483648", (head + "1\n1\n-\n-\n-\n2147483648\n"),
       "line 17: the maximum number of cycles must be a whole number of 0 or more; 2147483648 is outside the whole "
       "numbers from -2147483648 to 2147483647."},
      {"cycles -3", (head + "1\n1\n-\n-\n-\n-3\n"),
       "line 17: the maximum number of cycles must be a whole number of 0 or more, not -3."},
      {"space group 14.5", "14.5 1 0 0 0\n", "line 5: the space-group line needs whole numbers: number setting (then "
                                              "Nx Ny Nz); 14.5 is not a whole number."},
      {"grid 1e2", "14 1 1e2 8 8\n", "line 5: the space-group line needs whole numbers: number setting (then Nx Ny Nz); "
                                     "1e2 is not a whole number."},
      {"element count 2.5", "14 1 0 0 0\n-\n2.5\n", "line 7: the number of elements must be a whole number; 2.5 is "
                                                     "not a whole number."},
      {"atoms 4.5", "14 1 0 0 0\n-\n1\nSi 4.5\n", "line 8: the number of atoms of Si must be a whole number; 4.5 is "
                                                   "not a whole number."},
      {"F000 200x", "14 1 0 0 0\n-\n0\n1 200x 0\n", "line 8: the F000 line needs numbers: value F000+ (then F000-); "
                                                     "200x is not a decimal number."},
      {"lambda 1e-400", (head.substr(0, head.size() - 4) + "-\n-\n1e-400\n"),
       "line 12: lambda must be a positive number; 1e-400 is too close to 0 for double precision, whose smallest "
       "normal number is 2.2e-308."},
      {"lambda 0", (head.substr(0, head.size() - 4) + "-\n-\n0.0\n"),
       "line 12: lambda must be a positive number, not 0.0."},
      {"E 1e-45", (head + "1\n1e-45\n"),
       "line 13: the coefficient E must be a positive number of at most 1e15; 1e-45 is too close to 0 for single "
       "precision, whose smallest normal number is 1.2e-38."},
      {"E 1e38", (head + "1\n1e38\n"),
       "line 13: the coefficient E must be a positive number of at most 1e15, not 1e38: it scales every weight."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MEMData3D d;
    print_capture::Text().clear();
    EXPECT_FALSE(d.ReadAlb(WriteAlb(c.items)));
    EXPECT_NE(Messages().find("Error in " + dir_ + "/a.alb, " + c.message + "\n"), std::string::npos) << Messages();
  }
  // The cell too.
  print_capture::Text().clear();
  const std::string path = dir_ + "/b.alb";
  test_files::WriteFile(path, "title\n5 6 7 90 100 1e39\n");
  EXPECT_FALSE(d_.ReadAlb(path));
  EXPECT_NE(Messages().find("line 2: the cell line needs six numbers a b c alpha beta gamma; 1e39 is too large for "
                            "single precision"),
            std::string::npos)
      << Messages();

  // 0 cycles is a setting (no cycle is run), as in a conditions file; what
  // follows a number after a blank is not part of it.
  MEMData3D d;
  print_capture::Text().clear();
  ASSERT_TRUE(d.ReadAlb(WriteAlb(head + "1\n2.5e-1 E\n-\n-\n-\n0\n"))) << Messages();
  EXPECT_EQ(d.param_.max_cycles_, 0);
  EXPECT_EQ(d.param_.coef_E_, 0.25f);
}

class FfoFile : public AlbFile {
 protected:
  // Reads an "ffo" data set after an "alb" file in P1 with a 16^3 grid and
  // F000 given; returns the reader's result.
  bool ReadFfo(MEMData3D& d, const std::string& lines, float e = 1.0f) {
    if (!d.ReadAlb(WriteAlb("1 1 16 16 16\n-\n0\n0 100 0\nx.ffo\n"))) return false;
    d.param_.coef_E_ = e;
    test_files::WriteFile(dir_ + "/x.ffo", lines);
    return d.ReadFFO(d.param_.data_path_);
  }
};

TEST_F(FfoFile, ReflectionLinesGiveAmplitudeAndWeight) {
  ASSERT_TRUE(
      ReadFfo(d_, "< header line\n# comment\n\n1 2 3 0.0 50.0 0 0 0 0 2.0\n-1 0 2 7 25 1 1 1 1 0.5 extra\n", 1.0f))
      << Messages();
  ASSERT_EQ(d_.nref1_, 2);
  ASSERT_EQ(d_.reflections_.size(), 2u);
  const int* h = d_.reflections_[0]->hkl_[0];
  EXPECT_EQ(h[0] * 100 + h[1] * 10 + h[2], 123);
  EXPECT_DOUBLE_EQ(d_.reflections_[0]->fcalcA_, 50.0);
  EXPECT_DOUBLE_EQ(d_.fobs_re_[0], 50.0);
  EXPECT_DOUBLE_EQ(d_.fobs_im_[0], 0.0);
  // w = 4 E c / F = 4 x 1 x 2 / 50.
  EXPECT_DOUBLE_EQ(d_.weight_[0], 0.16);
  EXPECT_DOUBLE_EQ(d_.weight_[1], 4.0 * 0.5 / 25.0);
  EXPECT_DOUBLE_EQ(d_.adhoc_weight_[1], 1.0);
  EXPECT_DOUBLE_EQ(d_.f000_pos_, 100.0);
  EXPECT_NEAR(d_.voxel_volume_, d_.cell_.ortho_.Determinant() / 4096.0, 1e-12);
}

TEST_F(FfoFile, ShortLinesAreSkippedWithOneWarning) {
  // Lines with fewer than ten numbers are no reflection lines: passed over,
  // counted in one warning that names the first.
  ASSERT_TRUE(ReadFfo(d_, "1 2 3 0.0 50.0 0 0 0 0 2.0\n1 2 3 0 50 0 0 0 2\nh k l\n-1 0 2 7 25 1 1 1 1 0.5\n"
                          "total 2\n"))
      << Messages();
  EXPECT_EQ(Messages(), "Warning: 3 line(s) of " + dir_ +
                            "/x.ffo with fewer than ten numbers (h k l and seven values) were skipped, the first at "
                            "line 2.\n");
  ASSERT_EQ(d_.nref1_, 2);
  EXPECT_DOUBLE_EQ(d_.fobs_re_[1], 25.0);

  // Without short lines nothing is printed.
  MEMData3D d;
  print_capture::Text().clear();
  ASSERT_TRUE(ReadFfo(d, "1 2 3 0.0 50.0 0 0 0 0 2.0\n"));
  EXPECT_EQ(Messages(), "");
}

TEST_F(FfoFile, BadLinesAndAMissingAlbFileAreRefused) {
  const Refusal cases[] = {
      {"only lines of nine values", "1 2 3 0 50 0 0 0 2\n", "the data set holds no reflection"},
      {"F of zero", "1 2 3 0 0 0 0 0 0 2\n", "line 1: F (the 5th number) is 0"},
      {"negative count", "1 2 3 0 5 0 0 0 0 -2\n", "the weight 4 E c / F = -1.6"},
      {"index not whole", "1.5 2 3 0 5 0 0 0 0 2\n", "the Miller index 1.5 is not a whole number"},
      {"no reflections", "< only a comment\n", "the data set holds no reflection"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    MEMData3D d;
    print_capture::Text().clear();
    EXPECT_FALSE(ReadFfo(d, c.items));
    EXPECT_NE(Messages().find(c.message), std::string::npos) << Messages();
  }
  // Named directly, without an "alb" file, an "ffo" data set has no cell.
  MEMData3D d;
  print_capture::Text().clear();
  test_files::WriteFile(dir_ + "/y.ffo", "1 2 3 0.0 50.0 0 0 0 0 2.0\n");
  EXPECT_FALSE(d.ReadFFO(dir_ + "/y.ffo"));
  EXPECT_NE(Messages().find("name it in an \"alb\" file"), std::string::npos) << Messages();
}

TEST_F(AlbFile, WilsonPlotUsesTheBinsThatHoldReflections) {
  // 1/d = 0.10 and 0.16 share the first bin, 0.45 falls in the fourth; the
  // two bins between hold nothing and are no points of the line.
  const double dstar[3] = {0.10, 0.16, 0.45};
  const double fobs[3] = {-20.0, 30.0, 5.0};
  d_.nref1_ = 3;
  for (double s : dstar) {
    d_.AddReflection(1, 0, 0);
    d_.reflections_.back()->dstar_ = s;
  }
  d_.AllocateMemory();
  for (int i = 0; i < 3; ++i) d_.fobs_re_[i] = fobs[i];
  double a = 0.0, b = 0.0;
  ASSERT_TRUE(d_.Wilson(a, b));
  const double r0 = std::log(25.0), p0 = 0.25 * (0.01 + 0.0256) / 2.0;
  const double r1 = std::log(5.0), p1 = 0.25 * 0.45 * 0.45;
  EXPECT_NEAR(a, (p1 - p0) / (r1 - r0), 1e-14);
  EXPECT_NEAR(b, p0 - r0 * (p1 - p0) / (r1 - r0), 1e-14);
  // One bin only: a message, no line.
  d_.nref1_ = 1;
  print_capture::Text().clear();
  EXPECT_FALSE(d_.Wilson(a, b));
  EXPECT_NE(Messages().find("too few"), std::string::npos);
}

TEST(WilsonLine, OrdinaryLeastSquaresThroughTheBins) {
  double a = 0.0, b = 0.0;
  // Two bins (R, P) = (1, 0.02) and (2, 0.05): the line through both.
  ASSERT_TRUE(WilsonLine({1.0, 2.0}, {0.02, 0.05}, a, b));
  EXPECT_NEAR(a, 0.03, 1e-15);
  EXPECT_NEAR(b, -0.01, 1e-15);
  // Three points off a line: the least-squares slope and intercept.
  ASSERT_TRUE(WilsonLine({0.0, 1.0, 2.0}, {0.0, 1.0, 1.0}, a, b));
  EXPECT_NEAR(a, 0.5, 1e-15);
  EXPECT_NEAR(b, 1.0 / 6.0, 1e-15);
  // Too few points, or all at one abscissa: no line, values untouched.
  a = b = 7.0;
  EXPECT_FALSE(WilsonLine({}, {}, a, b));
  EXPECT_FALSE(WilsonLine({1.5}, {0.02}, a, b));
  EXPECT_FALSE(WilsonLine({1.5, 1.5}, {0.02, 0.04}, a, b));
  EXPECT_EQ(a, 7.0);
  EXPECT_EQ(b, 7.0);
}

}  // namespace
