// The text result files on a data object filled by hand: the report's
// reflection tables and its variant lines, the feedback file by its setting,
// the residual histogram, and the failures that are counted while the run
// goes on.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "core/SpaceGroup.h"
#include "mem/results/ResidualHistogram.h"
#include "mem/results/ResultWriters.h"
#include "result_data.h"

namespace {

using namespace result_test;

const float kCell[6] = {4.0f, 5.0f, 6.0f, 90.0f, 90.0f, 90.0f};

// One absent reflection at the head of the list, two singles, two groups (of
// two members and of one), an unobserved reflection with data and one that
// the completion appended.
class ResultFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    CaptureOutput();
    MEMParam& p = d_.param_;
    p.data_path_ = dir_.Path("run.mem");
    p.out_path_ = dir_.Path("run.out");
    p.pgrid_path_ = dir_.Path("run.pgrid");
    p.fba_path_ = dir_.Path("run.fba");
    p.eps_path_ = dir_.Path("run_eps.raw");
    d_.grid_[0] = d_.grid_[1] = d_.grid_[2] = 8;
    SetCell(d_, kCell);
    d_.f000_pos_ = 20.0;
    MakeSlices(d_, WholeGrid(d_.grid_), 2);
    d_.nsym_ = 4;

    d_.nlead_ = 1, d_.nref1_ = 2, d_.nref2_ = 3, d_.ngroups_ = 2, d_.nref3_ = 2;
    d_.group_size_ = {2, 1};
    d_.AllocateMemory();
    AddEntry(d_, 0, 0, 1, 0.25, 0.0);  // leading, absent
    AddEntry(d_, 1, 0, 0, 0.0, -4.0, 2);
    AddEntry(d_, 0, 1, 0, -1.5, 0.0);
    AddEntry(d_, 1, 1, 0, 6.0, 0.0, 4);
    AddEntry(d_, 1, -1, 0, 3.0, 0.0);
    AddEntry(d_, 2, 0, 0, 7.5, 0.0, 2);
    AddEntry(d_, 3, 0, 0, 1.0, -0.5);
    AddEntry(d_, 0, 0, 3, 0.001234567, 0.0);
    const double fobs_re[2] = {3.0, -2.0}, fobs_im[2] = {4.0, 0.0};
    const double weight[5] = {4.0, 1.0, 1.0, 1.0, 1.0}, adhoc[5] = {1.5, 0.75, 1.0, 1.0, 2.0};
    for (int i = 0; i < 2; ++i) d_.fobs_re_[i] = fobs_re[i], d_.fobs_im_[i] = fobs_im[i];
    for (int i = 0; i < 5; ++i) d_.weight_[i] = weight[i], d_.adhoc_weight_[i] = adhoc[i];
    // The ln coefficients follow the list, the leading entry included.
    const double flnr_re[8] = {99.0, 256.0, 0.0, 512.0, 0.0, 0.0, 0.0, 0.0};
    const double flnr_im[8] = {99.0, -128.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    for (int i = 0; i < 8; ++i) d_.flnr_re_[i] = flnr_re[i], d_.flnr_im_[i] = flnr_im[i];
    d_.gobs_[0] = 10.0, d_.gcalc_[0] = 9.0, d_.gweight_[0] = 0.25;
    d_.gobs_[1] = 7.0, d_.gcalc_[1] = 7.5, d_.gweight_[1] = 4.0;
    d_.unobs_re_ = {1.25};
    d_.unobs_im_ = {0.0};
    d_.unobs_sigma_ = {0.125};
    for (int i = 0; i < 8; ++i) d_.cn_[i] = 1.0 + i;
    d_.histogram_ = {-1, 0, 0, 2, 1, 0};
  }

  std::string Report() {
    EXPECT_EQ(0, d_.WriteOut());
    return ReadFile(d_.param_.out_path_);
  }

  ScratchDir dir_;
  MEMData3D d_;
};

TEST_F(ResultFiles, ReflectionTablesPairObservationsWithListPositions) {
  const std::string report = Report();
  const std::string tables =
      " ************************* List of structure factors ************************ \n"
      "  h   k   l     Fobs(R)     Fobs(I)     FMEM(R)     FMEM(I)     D/S(F)   sigma(F)   M     Weight       dS/dF(R)       dS/dF(I)\n"
      "  1   0   0           3           4           0          -4    2.00000        0.5   2    1.50000    5.00000E-01   -2.50000E-01\n"
      "  0   1   0          -2           0        -1.5           0    0.50000          1   4    0.75000    0.00000E+00    0.00000E+00\n"
      "\n"
      "  h   k   l        Gobs        GMEM     FMEM(R)     FMEM(I)     D/S(F)   sigma(G)   M     Weight       dS/dF(R)       dS/dF(I)\n"
      "  1   1   0          10           9           6           0        0.5          2   1    1.00000    1.00000E+00    0.00000E+00\n"
      "  1  -1   0                                   3           0                         4    1.00000    0.00000E+00    0.00000E+00\n"
      "  2   0   0           7         7.5         7.5           0         -1        0.5   2    2.00000    0.00000E+00    0.00000E+00\n"
      "\n"
      "Unobserved or partially observed reflections.\n"
      "  h   k   l     Fobs(R)     Fobs(I)     FMEM(R)     FMEM(I)     D/S(F)   sigma(F)\n"
      "  3   0   0        1.25           0           1        -0.5          -    0.12500\n"
      "  0   0   3           -           -   0.0012346           0          -          -\n"
      "\n";
  const std::size_t at = report.find(" ************************* List of structure factors");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(report.substr(at), tables);
  // The histogram goes beside the report.
  EXPECT_EQ(ReadFile(d_.param_.eps_path_), "-0.1, 0\n0.0, 2\n0.1, 0\n");
}

TEST_F(ResultFiles, RunWithoutGroupsPrintsTheGroupHeaderAlone) {
  d_.nref2_ = d_.ngroups_ = 0;
  d_.group_size_.clear();
  d_.reflections_.remove(5);
  d_.reflections_.remove(4);
  d_.reflections_.remove(3);
  const std::string report = Report();
  EXPECT_NE(report.find("dS/dF(I)\n\nUnobserved or partially observed reflections.\n"), std::string::npos);
}

bool Has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

TEST_F(ResultFiles, ZspaReportLines) {
  d_.param_.algorithm_ = 0;
  d_.param_.lambda1_ = 0.5;
  d_.cn_[2] = 0.0;
  d_.constr_ = 1.0001;
  d_.entropy_pos_ = -4.0;
  const std::string r = Report();
  const std::vector<std::string> lines = Lines(r);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], " Korvane ver. 1.0");
  // The build date: month, day right-aligned in two places, year.
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(" Build date: [A-Z][a-z][a-z] [ 1-3][0-9] [0-9]{4}"))) << lines[1];
  // The thread count that the run used: results repeat only with the same.
  EXPECT_EQ(lines[2], " Threads: " + std::to_string(d_.nthreads_));
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], " ******************** Data and settings for MEM analysis ******************** ");
  EXPECT_TRUE(Has(r, " ******************** \n\n"
                     "  (a) X-ray diffraction data or (b) neutron diffraction data of a compound\n"
                     "  containing no element with a negative coherent-scattering length.\n\n"))
      << r;
  EXPECT_TRUE(Has(r, "\n  The 0th order single-pixel approximation (ZSPA) algorithm\n"
                     "  Calculation was started from uniform densities.\n"
                     "                   Initial lambda1 = 5.000000E-01\n"
                     "      \"Ad-hoc\" weighting factor, n = 0.000000E+00\n"
                     "  Coefficient, t, to adjust lambda = 0.050000\n"
                     "  Coefficient, E, to adjust estimated standard deviations = 1\n\n"))
      << r;
  EXPECT_FALSE(Has(r, "<dQ/dR>"));
  EXPECT_FALSE(Has(r, "Prior density"));
  // ln of a C_n of 0 prints as minus infinity.
  EXPECT_TRUE(Has(r, "\n     C2  =  1.0000000E+00   ln(C2 ) =   0.000000\n"
                     "     C4  =  2.0000000E+00   ln(C4 ) =   0.693147\n"
                     "     C6  =  0.0000000E+00   ln(C6 ) =       -inf\n"))
      << r;
  EXPECT_TRUE(Has(r, "     C16 =  8.0000000E+00   ln(C16) =   2.079442\n\n"
                     "  Information Entropy (+) = -2.0000000E-01\n"
                     "  -------------------------------------------------------------- \n"
                     "      The constraints have been satisfied.\n"))
      << r;
  EXPECT_FALSE(Has(r, "Information Entropy (-)"));
}

TEST_F(ResultFiles, TestingAlgorithmAndNegativeChannel) {
  d_.param_.algorithm_ = 3;
  d_.param_.start_ = 1;
  d_.run_.restarted = true;
  d_.f000_neg_ = -5.0;
  d_.entropy_pos_ = -4.0;
  d_.entropy_neg_ = 1.0;
  d_.dqdr_ = 0.125;
  d_.constr_ = 1.5;
  const std::string r = Report();
  EXPECT_TRUE(Has(r, "\n  Testing algorithm\n"
                     "  Calculation was restarted from densities recorded in a file.\n"
                     "                   Initial lambda1 = "))
      << r;
  EXPECT_FALSE(Has(r, "Prior density"));
  EXPECT_FALSE(Has(r, "Coefficient, t,"));
  EXPECT_TRUE(Has(r, " <dQ/dR> =  1.2500000E-01\n"));
  EXPECT_TRUE(Has(r, "in the unit cell (neutron diffraction): 20, -5\n\n"));
  // Two channels: the data set holds a negative scatterer.
  EXPECT_TRUE(Has(r, " ******************** \n\n"
                     "  Neutron diffraction data of a compound containing at least one element\n"
                     "  with a negative coherent-scattering length.\n\n"))
      << r;
  EXPECT_FALSE(Has(r, "containing no element with a negative"));
  EXPECT_TRUE(Has(r, "  Information Entropy (+) = -2.0000000E-01\n"
                     "  Information Entropy (-) =  2.0000000E-01\n\n"
                     "  -------------------------------------------------------------- \n"
                     "      The constraints have not been satisfied.\n"))
      << r;
}

// A run stopped by a signal says so beside the verdict; a finished one
// prints the verdict alone.
TEST_F(ResultFiles, InterruptedRunSaysSoBesideTheVerdict) {
  const std::string box = "  -------------------------------------------------------------- \n";
  struct Case {
    RunStop stop;
    double constr;
    std::string lines;
  } cases[] = {
      {RunStop::kInterrupted, 1.5,
       "      The constraints have not been satisfied.\n"
       "      The calculation was interrupted before the constraints were satisfied.\n"},
      {RunStop::kInterrupted, 1.0001,
       "      The constraints have been satisfied.\n"
       "      The calculation was interrupted.\n"},
      {RunStop::kCycleLimit, 1.5, "      The constraints have not been satisfied.\n"},
      {RunStop::kConverged, 1.0001, "      The constraints have been satisfied.\n"},
  };
  for (const Case& c : cases) {
    d_.run_stop_ = c.stop;
    d_.constr_ = c.constr;
    const std::string r = Report();
    EXPECT_TRUE(Has(r, box + c.lines + box)) << r;
  }
}

TEST_F(ResultFiles, LbfgsNamesItsPrior) {
  d_.param_.algorithm_ = 1;
  EXPECT_TRUE(Has(Report(), "  The Limited-memory BFGS algorithm\n"
                            "  Calculation was started from uniform densities.\n"
                            "  Prior density distribution is uniform.\n"));
  // Asked for but refused: the run's prior was flat, and the report says so.
  d_.param_.prior_ = 1;
  d_.param_.start_ = 1;
  EXPECT_TRUE(Has(Report(), "  Calculation was started from uniform densities.\n"
                            "  Prior density distribution is uniform.\n"));
  d_.run_.prior_read = true;
  EXPECT_TRUE(Has(Report(), "  Prior density distribution is from file.\n"));
}

// A grid that the operators do not map onto itself: the report names the
// divisors the group needs and suggests grids for three resolutions.
TEST_F(ResultFiles, GridTestWarnsAboutAnIncompatibleGrid) {
  IO::Init(KORVANE_EXE);
  ASSERT_TRUE(_SpaceGroup::LoadSpaceGroupStd());
  CaptureOutput();
  ASSERT_EQ(227, d_.cell_.setSpgNumber(227, 2));
  ASSERT_TRUE(d_.cell_.createSymmetryOP());
  const float silicon[6] = {5.4309f, 5.4309f, 5.4309f, 90.0f, 90.0f, 90.0f};
  for (int i = 0; i < 6; ++i) d_.cell_.latticeParam_[i] = silicon[i];
  d_.grid_[0] = 60, d_.grid_[1] = 64, d_.grid_[2] = 64;
  std::string r = Report();
  EXPECT_TRUE(Has(r, "        Number of voxels in the unit cell = 245760 (60 X 64 X 64)\n"
                     " ********************************* Warning! ********************************* \n"
                     "  The number of grids is incompatible with the space group symmetry!\n"
                     "  They must be (8x X 8y X 8z) where x, y, and z are arbitrary integers.\n"
                     "  Suggested grids are:\n"
                     "    (56  56  56) for a resolution of about 0.1 angstrom,\n"
                     "    (80  80  80) for a resolution of about 0.07 angstrom, and\n"
                     "    (112  112  112) for a resolution of about 0.05 angstrom.\n"
                     " **************************************************************************** \n"
                     "\n"
                     "  Number of electrons in the unit cell (X-ray diffraction)\n"))
      << r;
  EXPECT_TRUE(Has(r, "  Space group: F d -3 m\n  Space group number: 227\n  Setting number: 2\n\n")) << r;
  d_.grid_[0] = 64;
  r = Report();
  EXPECT_FALSE(Has(r, "Warning!"));
  EXPECT_TRUE(Has(r, "(64 X 64 X 64)\n\n  Number of electrons in the unit cell")) << r;
}

// ------------------------------------------------------------------ feedback

TEST_F(ResultFiles, FeedbackRowsFollowTheSetting) {
  const std::string singles =
      "$FB-MEM-DATA\n"
      "2\n"
      "    1    0    0     0.0000000E+00    -4.0000000E+00\n"
      "    0    1    0    -1.5000000E+00     0.0000000E+00\n"
      "\n";
  const std::string all =
      "$FB-MEM-DATA\n"
      "7\n"
      "    1    0    0     0.0000000E+00    -4.0000000E+00\n"
      "    0    1    0    -1.5000000E+00     0.0000000E+00\n"
      "    1    1    0     6.0000000E+00     0.0000000E+00\n"
      "    1   -1    0     3.0000000E+00     0.0000000E+00\n"
      "    2    0    0     7.5000000E+00     0.0000000E+00\n"
      "    3    0    0     1.0000000E+00    -5.0000000E-01\n"
      "    0    0    3     1.2345670E-03     0.0000000E+00\n"
      "\n";
  const struct {
    int feedback;
    const std::string* want;  // null: no file
  } cases[] = {{0, &singles}, {1, &all}, {5, &all}, {2, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.feedback);
    std::remove(d_.param_.fba_path_.c_str());
    d_.param_.feedback_ = c.feedback;
    EXPECT_EQ(0, d_.WriteOutputFiles());
    if (c.want == nullptr)
      EXPECT_FALSE(Exists(d_.param_.fba_path_));
    else
      EXPECT_EQ(ReadFile(d_.param_.fba_path_), *c.want);
  }
  // The feedback writer of its own ignores the setting 2.
  d_.param_.feedback_ = 2;
  EXPECT_EQ(0, d_.WriteFba());
  EXPECT_EQ(ReadFile(d_.param_.fba_path_), all);
}

// The size that the check before the analysis counts is the size written,
// also where an index takes more than its four places.
TEST_F(ResultFiles, FeedbackSizeIsCountedAsWritten) {
  d_.reflections_[2]->hkl_[0][0] = -12345;
  d_.reflections_[6]->hkl_[0][2] = 100000;
  d_.reflections_[3]->fcalcA_ = -1.0e300;
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all);
    d_.param_.feedback_ = all ? 1 : 0;
    EXPECT_EQ(0, d_.WriteFba());
    EXPECT_EQ(FeedbackFileBytes(d_, all), ReadFile(d_.param_.fba_path_).size());
  }
}

// ----------------------------------------------------------------- histogram

// The residuals binned as the run bins them, then written.
TEST_F(ResultFiles, HistogramFileFromBinnedResiduals) {
  // Residuals of 0.25 and -0.25 fall into bins 3 and -2 (a tie rounds up),
  // with an empty bin on either side of the range.
  const float halves[2] = {0.25f, -0.25f};
  BuildResidualHistogram(halves, 2, d_.histogram_);
  Report();
  EXPECT_EQ(ReadFile(d_.param_.eps_path_),
            "-0.3, 0\n-0.2, 1\n-0.1, 0\n0.0, 0\n0.1, 0\n0.2, 0\n0.3, 1\n0.4, 0\n");
  // All residuals within 0.04 of 0: the bins -1, 0 and 1.
  const float small[4] = {0.04f, -0.04f, 0.0f, 0.01f};
  BuildResidualHistogram(small, 4, d_.histogram_);
  Report();
  EXPECT_EQ(ReadFile(d_.param_.eps_path_), "-0.1, 0\n0.0, 4\n0.1, 0\n");
  // The bins start at 9999 when every residual is above 1000.
  const float high[2] = {1000.5f, 1001.0f};
  BuildResidualHistogram(high, 2, d_.histogram_);
  Report();
  const std::vector<std::string> lines = Lines(ReadFile(d_.param_.eps_path_));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "999.9, 0");
  EXPECT_EQ(lines.back(), "1001.1, 0");
}

// ------------------------------------------------------------------ failures

TEST_F(ResultFiles, ReportThatCannotBeCreatedLeavesNoHistogram) {
  d_.param_.out_path_ = dir_.Path("missing/run.out");
  EXPECT_EQ(1, d_.WriteOut());
  EXPECT_EQ(Printed(), "Failed to write " + d_.param_.out_path_ + "\n");
  EXPECT_FALSE(Exists(d_.param_.eps_path_));
  // The other files are still written, and the one failure is counted.
  EXPECT_EQ(1, d_.WriteOutputFiles());
  EXPECT_TRUE(Exists(d_.param_.pgrid_path_));
  EXPECT_TRUE(Exists(d_.param_.fba_path_));
}

// A device that takes nothing: the failure shows only when the buffers are
// handed over, and it is counted like a file that could not be created.
TEST_F(ResultFiles, WriteErrorsAreCounted) {
  d_.param_.out_path_ = "/dev/full";
  EXPECT_EQ(1, d_.WriteOut());
  EXPECT_EQ(Printed(), "Failed to write /dev/full\n");
  EXPECT_FALSE(Exists(d_.param_.eps_path_));

  d_.param_.out_path_ = dir_.Path("run.out");
  d_.param_.fba_path_ = "/dev/full";
  EXPECT_EQ(1, d_.WriteOutputFiles());
  d_.param_.eps_path_ = "/dev/full";
  EXPECT_EQ(2, d_.WriteOutputFiles());
}

TEST_F(ResultFiles, EveryFailedFileIsCounted) {
  d_.param_.out_path_ = dir_.Path("missing/run.out");
  d_.param_.pgrid_path_ = dir_.Path("missing/run.pgrid");
  d_.param_.fba_path_ = dir_.Path("missing/run.fba");
  EXPECT_EQ(3, d_.WriteOutputFiles());
  EXPECT_EQ(Printed(), "Failed to write " + d_.param_.out_path_ + "\nFailed to write " + d_.param_.pgrid_path_ +
                           "\nFailed to write " + d_.param_.fba_path_ + "\n");
  d_.param_.feedback_ = 2;
  EXPECT_EQ(2, d_.WriteOutputFiles());
  // The histogram alone failing counts as the report's failure.
  d_.param_.out_path_ = dir_.Path("run.out");
  d_.param_.pgrid_path_ = dir_.Path("run.pgrid");
  d_.param_.eps_path_ = dir_.Path("missing/run_eps.raw");
  EXPECT_EQ(1, d_.WriteOutputFiles());
}

// Each file that could not be written is noted with the system's reason
// (the histogram with its report's), and with what the file of that name
// still holds: nothing, an earlier run's file, or this run's from an
// earlier report, which a later failure leaves in place.
struct Unwritten {
  const char* name;
  const char* path;  // in the scratch folder when relative
  const char* reason;
  UnwrittenFile::Left left;
};

TEST_F(ResultFiles, FilesNotWrittenAreNotedWithWhyAndWhatStays) {
  d_.param_.out_path_ = dir_.Path("missing/run.out");
  d_.param_.fba_path_ = "/dev/full";
  WriteFile(d_.param_.eps_path_, "earlier\n");
  EXPECT_EQ(2, d_.WriteOutputFiles());
  const std::vector<Unwritten> want = {
      {"report", "missing/run.out", "No such file or directory", UnwrittenFile::Left::kNothing},
      {"histogram", "run_eps.raw", "the report was not written", UnwrittenFile::Left::kEarlierRun},
      {"feedback", "/dev/full", "No space left on device", UnwrittenFile::Left::kNothing}};
  ASSERT_EQ(d_.files_not_written_.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    const UnwrittenFile& got = d_.files_not_written_[i];
    EXPECT_EQ(got.path, want[i].path[0] == '/' ? std::string(want[i].path) : dir_.Path(want[i].path));
    EXPECT_EQ(got.reason, want[i].reason);
    EXPECT_EQ(got.left, want[i].left);
  }
  EXPECT_EQ(d_.files_written_, std::vector<std::string>{d_.param_.pgrid_path_});
  EXPECT_EQ(ReadFile(d_.param_.eps_path_), "earlier\n");

  // The next completion step starts its lists afresh; a file that this run
  // wrote before and cannot write now stays as that earlier report left it.
  d_.param_.out_path_ = dir_.Path("run.out");
  d_.param_.fba_path_ = dir_.Path("run.fba");
  EXPECT_EQ(0, d_.WriteOutputFiles());
  EXPECT_TRUE(d_.files_not_written_.empty());
  EXPECT_EQ(1, d_.NoteResult(d_.param_.pgrid_path_, "File too large"));
  EXPECT_EQ(d_.files_not_written_.back().left, UnwrittenFile::Left::kEarlierReport);
}

// Values that the completion step could not form for want of memory leave
// unwritten the file that needs them, not one with an earlier report's
// values: the report (and so the histogram beside it) or the histogram
// alone. The other files are written, and the count is the run's status.
TEST_F(ResultFiles, FilesWhoseValuesWereNotFormedAreListed) {
  struct Case {
    const char* name;
    bool report, histogram;  // what was not formed
    std::vector<std::string> written;
    std::vector<std::pair<std::string, std::string>> unwritten;  // path, why
  };
  const MEMParam& p = d_.param_;
  const std::vector<Case> cases = {
      {"report", true, false, {p.pgrid_path_, p.fba_path_},
       {{p.out_path_, "not enough memory"}, {p.eps_path_, "the report was not written"}}},
      {"histogram", false, true, {p.out_path_, p.pgrid_path_, p.fba_path_}, {{p.eps_path_, "not enough memory"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& path : {p.out_path_, p.eps_path_, p.pgrid_path_, p.fba_path_}) unlink(path.c_str());
    Printed().clear();
    d_.report_unformed_ = c.report;
    d_.histogram_unformed_ = c.histogram;
    EXPECT_EQ(1, d_.WriteOutputFiles());
    EXPECT_EQ(d_.files_written_, c.written);
    ASSERT_EQ(d_.files_not_written_.size(), c.unwritten.size());
    for (std::size_t i = 0; i < c.unwritten.size(); ++i) {
      EXPECT_EQ(d_.files_not_written_[i].path, c.unwritten[i].first);
      EXPECT_EQ(d_.files_not_written_[i].reason, c.unwritten[i].second);
      EXPECT_FALSE(Exists(c.unwritten[i].first));
    }
    EXPECT_EQ(Printed(), "Failed to write " + c.unwritten[0].first + "\n");
  }
}

// A pipe named as a result file is written directly, as a device is; one
// that nobody reads is a file that cannot be written, not a wait for ever.
TEST_F(ResultFiles, PipeWithoutReaderFailsInsteadOfWaiting) {
  ASSERT_EQ(0, mkfifo(d_.param_.pgrid_path_.c_str(), 0600));
  // In a child process with an alarm: a wait for a reader ends there.
  EXPECT_EXIT(
      {
        alarm(20);
        const int failed = d_.WriteOutputFiles();
        std::fputs(Printed().c_str(), stderr);
        std::fflush(stderr);
        _exit(failed);
      },
      ::testing::ExitedWithCode(1), "^Failed to write " + d_.param_.pgrid_path_ + "\n$");
  // The other files were written, the pipe stays a pipe and no temporary
  // file is left.
  EXPECT_TRUE(Exists(d_.param_.out_path_));
  EXPECT_TRUE(Exists(d_.param_.fba_path_));
  struct stat st {};
  ASSERT_EQ(0, stat(d_.param_.pgrid_path_.c_str(), &st));
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(test_files::TemporaryFiles(dir_.Path("")).empty());
}

TEST_F(ResultFiles, PipeWithAReaderIsWrittenThrough) {
  const std::string plain = dir_.Path("plain.fba");
  ASSERT_EQ("", WriteFeedbackFile(d_, plain, true));
  ASSERT_EQ(0, mkfifo(d_.param_.fba_path_.c_str(), 0600));
  const int fd = open(d_.param_.fba_path_.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(0, d_.WriteOutputFiles()) << Printed();
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  close(fd);
  EXPECT_EQ(got, ReadFile(plain));
}

}  // namespace
