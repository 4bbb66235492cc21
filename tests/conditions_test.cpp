// Run conditions: file-type codes, the conditions file written and read back,
// hand-written conditions files, and the dialogue driven through a pipe.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/IO.h"
#include "mem/MEMParam.h"
#include "mem/input/ConditionsText.h"
#include "mem/input/ContentLines.h"
#include "print_capture.h"
#include "test_files.h"

namespace {

// Refers to the one text buffer behind the print hooks, so a test sees the messages of the code it
// runs without passing a stream. The text adds up over calls: a loop that compares messages
// exactly clears it before each case, or it would also see the messages of the case before.
std::string& g_printed = print_capture::Text();

// Stands in for the output hook so that messages can be checked.

using test_files::ReadFile;
using test_files::WriteFile;

std::string Fixture(const std::string& name) {
  // The macro is joined to "conditions/" with no separator between them, so its value has to end
  // with a '/'.
  return ReadFile(std::string(KORVANE_TEST_FIXTURES) + "conditions/" + name);
}

// Every member that a conditions file or the dialogue can set.
void ExpectSameConditions(const MEMParam& want, const MEMParam& got) {
  EXPECT_EQ(want.type_, got.type_);
  EXPECT_EQ(want.start_, got.start_);
  EXPECT_EQ(want.prior_, got.prior_);
  EXPECT_EQ(want.algorithm_, got.algorithm_);
  EXPECT_EQ(want.lm_type_, got.lm_type_);
  // Numbers are compared for equality and not within a tolerance, because a value that is written
  // and read back has to come back as the same number. lambda1_, prf_path_ and refused_ are not
  // compared here; tests that depend on them check them on their own. A new member that the file
  // or the dialogue can set needs a line here, or losing it would go unnoticed.
  EXPECT_EQ(want.lambda_, got.lambda_);
  EXPECT_EQ(want.weight_x_, got.weight_x_);
  EXPECT_EQ(want.mult_exponent_, got.mult_exponent_);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(want.fraction_[i], got.fraction_[i]) << "fraction " << i;
  EXPECT_EQ(want.grid_spacing_, got.grid_spacing_);
  EXPECT_EQ(want.coef_t_, got.coef_t_);
  EXPECT_EQ(want.coef_E_, got.coef_E_);
  EXPECT_EQ(want.feedback_, got.feedback_);
  EXPECT_EQ(want.eps_raw_, got.eps_raw_);
  EXPECT_EQ(want.save_prf_, got.save_prf_);
  EXPECT_EQ(want.max_cycles_, got.max_cycles_);
  EXPECT_EQ(want.data_path_, got.data_path_);
  EXPECT_EQ(want.out_path_, got.out_path_);
  EXPECT_EQ(want.pgrid_path_, got.pgrid_path_);
  EXPECT_EQ(want.fba_path_, got.fba_path_);
  EXPECT_EQ(want.eps_path_, got.eps_path_);
}

// Gives each test a fresh temporary folder and sends both print hooks to the capture buffer.
// Conditions files and data-set names are built with Path() inside that folder, so tests cannot
// meet each other's files and expected messages can hold full paths.
class Conditions : public ::testing::Test {
 protected:
  void SetUp() override {
    IO::Printf = print_capture::Capture;
    IO::PrintError = print_capture::Capture;
    g_printed.clear();
    dir_ = test_files::MakeTempDir("korvane_conditions");
    // A fatal failure in SetUp makes gtest skip the test body. Without it an empty dir_ would turn
    // Path("x.prf") into "/x.prf", and the test would work in the root folder.
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { test_files::RemoveDir(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // mkdir makes one level at a time, so a parent has to be made first: "old" before "old/data".
  // The function returns void because ASSERT_EQ needs that. A failed assertion leaves this helper
  // but not the test that called it.
  void MakeDir(const std::string& name) const { ASSERT_EQ(0, mkdir(Path(name).c_str(), 0755)); }

  std::string dir_;
};

// ---------------------------------------------------------------- file types

TEST(CheckFormat, KeywordOfTheExtension) {
  // The type comes from what follows the last '.' of the file name, whatever its case, and a
  // keyword counts anywhere in that part: "x.mymem2" has the extension "mymem2", which holds
  // "mem", so its code is 3. "x.fos.bak" gives -1, since its extension is "bak" and the earlier
  // "fos" is not looked at.
  const struct {
    const char* name;
    int code;
  } cases[] = {
      {"x.BayMEM", 7},  {"x.mem", 3},        {"x.MEP", 8},        {"x.fos.bak", -1},  {"x", -1},
      {"/data.v2/x", -1}, {"x.prf", 0},      {"x.alb", 2},        {"x.quib", 1},      {"x.fos", 5},
      {"x.fcf", 6},     {"x.ffo", 10},       {"x.hkl", 11},       {"data.txt", -1},   {"/a/b/run.PRF", 0},
      // The first keyword of the list decides; "baymem" is tested before "mem".
      {"x.prfmem", 0},  {"x.mymem2", 3},     {"x.baymem.", -1},   {"x.", -1},         {"", -1},
      // A '.' in a folder name is no extension of the file.
      {"/runs.2024/xmem", -1}, {"/runs.mem/x", -1},
  };
  // The cast to int pins the numbers of the enumeration and not just its names, so renumbering a
  // data-set type fails here.
  for (const auto& c : cases) EXPECT_EQ(c.code, static_cast<int>(check_format(c.name))) << c.name;
  EXPECT_EQ(DataSetType::kNone, check_format(nullptr));
}

TEST(CheckFormat, OnlyTheFirst128CharactersOfTheExtensionCount) {
  // 125 letters and the 3 of "mem" make exactly 128 characters, so the keyword still fits. With
  // 126 letters its last 'm' is character 129 and is cut off; "me" is left, which names no type.
  EXPECT_EQ(DataSetType::kMem, check_format(("x." + std::string(125, 'a') + "mem").c_str()));
  EXPECT_EQ(DataSetType::kNone, check_format(("x." + std::string(126, 'a') + "mem").c_str()));
}

TEST(SetFileNames, ResultNamesFollowTheDataSet) {
  const struct {
    const char* data;
    const char* base;
  } cases[] = {
      {"/a/b/x.mem", "/a/b/x"},
      {"/a/b/x", "/a/b/x"},        // no extension: the whole path
      {"/a/b/x.fos.bak", "/a/b/x.fos"},
      {"/a.b/x", "/a.b/x"},        // the folder's '.' is no extension
  };
  // Only data_path_ is set before the call, so the result names need nothing else. The last
  // extension is taken off and the endings are added to what is left: "/a/b/x.fos.bak" becomes
  // "/a/b/x.fos" and then "/a/b/x.fos.out". The ending "_eps.raw" is joined without a '.', which
  // gives "x_eps.raw" for "x.mem".
  for (const auto& c : cases) {
    MEMParam p;
    p.data_path_ = c.data;
    EXPECT_TRUE(p.SetFileNames());
    EXPECT_EQ(std::string(c.base) + ".out", p.out_path_) << c.data;
    EXPECT_EQ(std::string(c.base) + ".pgrid", p.pgrid_path_);
    EXPECT_EQ(std::string(c.base) + ".fba", p.fba_path_);
    EXPECT_EQ(std::string(c.base) + "_eps.raw", p.eps_path_);
  }
}

TEST(MEMParamDefaults, AsDocumented) {
  MEMParam p;
  // A new object already counts as a conditions file (code 0) and not as "no type". A test that
  // builds expected conditions by hand therefore has to set type_ itself.
  EXPECT_EQ(DataSetType::kConditions, p.type_);
  EXPECT_EQ(0, p.hkl0_flag_);
  EXPECT_EQ(0, p.start_);
  EXPECT_EQ(0, p.prior_);
  EXPECT_EQ(0, p.algorithm_);
  // With this value the dialogue leaves out the question about lambda, and lambda_ keeps its own
  // default. The end-of-input test depends on both.
  EXPECT_EQ(1, p.lm_type_);
  EXPECT_EQ(0.001, p.lambda_);
  EXPECT_EQ(0.0, p.weight_x_);
  EXPECT_EQ(0.0, p.mult_exponent_);
  EXPECT_EQ(1.0, p.fraction_[0]);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(0.0, p.fraction_[i]);
  EXPECT_EQ(0.1, p.grid_spacing_);
  EXPECT_EQ(0.0002, p.tolerance_);
  // The two coefficients are floats, hence the 'f' suffix: 0.05f and the double 0.05 are different
  // numbers, and the comparison would fail without it.
  EXPECT_EQ(0.05f, p.coef_t_);
  EXPECT_EQ(1.0f, p.coef_E_);
  EXPECT_EQ(1, p.fft_mode_);
  EXPECT_EQ(1, p.feedback_);
  EXPECT_EQ(0, p.eps_raw_);
  EXPECT_EQ(0, p.save_prf_);
  EXPECT_EQ(1000, p.max_cycles_);
  EXPECT_TRUE(p.verbose_);
  EXPECT_TRUE(p.data_path_.empty());
}

// ----------------------------------------------------- conditions file

// Conditions with values that "%g" would not keep.
MEMParam SampleConditions(const std::string& data_path, int type) {
  MEMParam p;
  p.data_path_ = data_path;
  // The type is given apart from the name, so that a test can ask for code 4 or 9. The name alone
  // gives 3 for "x.mem" and 8 for "x.mep"; the negative variants are told apart by item 5 of the
  // file.
  p.type_ = static_cast<DataSetType>(type);
  p.start_ = 1;
  p.algorithm_ = 3;
  p.lm_type_ = 0;
  // Eight significant digits: "%g" keeps six and would write 0.00123457, which reads back as
  // another number.
  p.lambda_ = 0.0012345678;
  p.weight_x_ = 1.0 / 3.0;
  // The fractions need not add up to 1. The reader asks that they are finite, not negative and not
  // all 0, which these values meet. 0.3 + 1e-13 would shrink to 0.3 in a short format, and 1e-300
  // tests a large negative exponent that is still a normal double.
  const double f[8] = {0.1, 0.2, 1.0 / 7.0, 0.3 + 1e-13, 1e-300, 0, 2.5, 0.7};
  for (int i = 0; i < 8; ++i) p.fraction_[i] = f[i];
  p.coef_t_ = 0.123456789f;
  p.coef_E_ = 1.7f;
  p.feedback_ = 0;
  p.eps_raw_ = 1;
  p.max_cycles_ = 250;
  p.prior_ = 1;
  return p;
}

TEST_F(Conditions, WrittenThenReadBackGivesTheSameConditions) {
  // Names that a line buffer, a word scan or a bare line would spoil.
  const std::string long_name = std::string(200, 'n') + ".mem";
  // The same name appears with two types (3 and 4, 8 and 9), so the type cannot be recovered from
  // the extension alone and has to travel through the file. The names with a leading blank or a
  // quote of their own show that the writer's quoting can be undone by the reader, even for a
  // double quote that has no partner.
  const struct {
    std::string name;
    int type;
  } cases[] = {
      {"x.mem", 3},   {"x.mem", 4},        {"x.mep", 8},      {"x.mep", 9},     {"x.fos", 5},
      {"x.fcf", 6},   {"my data.mem", 3},  {" lead.mem", 4},  {"'q'.mem", 3},   {long_name, 3},
      {"\"dq.fos", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MEMParam written = SampleConditions(Path(c.name), c.type);
    ASSERT_TRUE(written.WriteConditions()) << g_printed;
    std::string base = c.name.substr(0, c.name.rfind('.'));
    EXPECT_EQ(Path(base + ".prf"), written.prf_path_);

    MEMParam read;
    read.type_ = static_cast<DataSetType>(99);  // must come from the file
    ASSERT_TRUE(read.ReadConditions(written.prf_path_)) << g_printed;
    // The reader fills in the names of the result files, so they are worked out for the written
    // side too before the two are compared.
    written.SetFileNames();
    written.lambda1_ = written.lambda_;
    ExpectSameConditions(written, read);
    // The reader copies the lambda of the file into lambda1_ as well. ExpectSameConditions does
    // not look at that member, hence the separate check.
    EXPECT_EQ(written.lambda_, read.lambda1_);
    // The writer puts two numbers on the lambda line. The multiplicity exponent is an optional
    // third one, so it reads back as 0.
    EXPECT_EQ(0.0, read.mult_exponent_);
    EXPECT_EQ(Path(base + ".out"), read.out_path_);
  }
  // The buffer is not cleared inside the loop, so this one check covers the messages of all cases.
  EXPECT_EQ("", g_printed);
}

TEST_F(Conditions, DoublesAreWrittenWithTheDigitsTheyNeedOnly) {
  MEMParam p = SampleConditions(Path("x.mem"), 3);
  p.weight_x_ = 0.5;
  // A float has to be written with the digits a float needs. Printed as a double, 0.05f would come
  // out as 0.05000000074505806.
  p.coef_t_ = 0.05f;
  ASSERT_TRUE(p.WriteConditions());
  std::string text = ReadFile(Path("x.prf"));
  EXPECT_NE(std::string::npos, text.find("\n0.0012345678 0.5\n")) << text;
  EXPECT_NE(std::string::npos, text.find("\n0.05\n")) << text;
  // Both ends of the rule stand on this line: 0.1 stays short, while 1.0 / 7.0 needs 17 digits and
  // 0.3 + 1e-13 is written as 0.30000000000009996, because fewer digits would read back as a
  // neighbouring double.
  EXPECT_NE(std::string::npos, text.find("\n0.1 0.2 0.14285714285714285 0.30000000000009996 1e-300 0 2.5 0.7\n"))
      << text;
}

TEST_F(Conditions, DataSetPathIsStoredRelativeToTheConditionsFile) {
  MakeDir("old");
  MakeDir("old/data");
  MEMParam written = SampleConditions(Path("old/data/Si.mem"), 3);
  ASSERT_TRUE(written.WriteConditions());
  EXPECT_EQ(Path("old/data/Si.prf"), written.prf_path_);
  std::string text = ReadFile(written.prf_path_);
  // Bare names are expected although data_path_ was a full path: the data set and its results lie
  // in the folder of the conditions file, so nothing of the path is left. The search starts at the
  // end of the heading, which ties the names to their place and order.
  EXPECT_NE(std::string::npos, text.find("(*.prf).\nSi.mem\nSi.out\nSi.pgrid\nSi.fba\nSi_eps.raw\n\n")) << text;

  // The folder moves; the conditions file still finds its data set.
  ASSERT_EQ(0, std::rename(Path("old").c_str(), Path("new").c_str()));
  MEMParam read;
  ASSERT_TRUE(read.ReadConditions(Path("new/data/Si.prf")));
  // The stored "Si.mem" is joined to the folder of the conditions file as it was named for
  // reading, new/data. A stored full path would still point into "old", which no longer exists.
  EXPECT_EQ(Path("new/data/Si.mem"), read.data_path_);
  EXPECT_EQ(Path("new/data/Si.out"), read.out_path_);
  EXPECT_EQ(Path("new/data/Si_eps.raw"), read.eps_path_);
}

TEST_F(Conditions, WriterFormatIsExact) {
  MEMParam p;
  p.data_path_ = Path("sample.mem");
  // These settings match the answers typed in DialogueTranscriptLbfgsBranchSavesConditions, and
  // both tests compare with the same fixture. Changing a value here means changing the fixture and
  // those answers too.
  p.type_ = DataSetType::kMemNegative;
  p.start_ = 1;
  p.algorithm_ = 1;
  p.weight_x_ = 0.25;
  p.coef_E_ = 1.5f;
  p.feedback_ = 0;
  p.eps_raw_ = 1;
  const double f[8] = {0.5, 0.25, 0.125, 0.125, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) p.fraction_[i] = f[i];
  p.prior_ = 1;
  p.max_cycles_ = 2000;
  p.mult_exponent_ = 3;   // never written
  p.grid_spacing_ = 0.2;  // never written
  ASSERT_TRUE(p.WriteConditions());
  // The whole file is compared, headings and line ends included, so a change to any text the
  // writer puts out needs a new fixture.
  EXPECT_EQ(Fixture("written_lbfgs.prf"), ReadFile(Path("sample.prf")));
}

TEST_F(Conditions, HandWrittenFileWithThreeNumberLambdaLineAndGridSpacing) {
  MakeDir("run");
  MakeDir("data");
  WriteFile(Path("run/x.prf"), Fixture("handwritten.prf"));
  MEMParam p;
  // Values that cannot come from the file are put in first. weight_x_ has to be replaced by the
  // 1.5 that is read, and fraction_[3] has to go back to 0 although the file gives only the first
  // two fractions other than 0.
  p.weight_x_ = 9;
  p.fraction_[3] = 9;
  ASSERT_TRUE(p.ReadConditions(Path("run/x.prf"))) << g_printed;
  EXPECT_EQ(Path("data/Si_ring.MEM"), p.data_path_);
  // The results go beside the data set, in "data", and not beside the conditions file in "run".
  EXPECT_EQ(Path("data/Si_ring.out"), p.out_path_);
  EXPECT_EQ(DataSetType::kMemNegative, p.type_);
  EXPECT_EQ(0, p.start_);
  EXPECT_EQ(1, p.algorithm_);
  EXPECT_EQ(2, p.lm_type_);
  EXPECT_EQ(0.002, p.lambda_);
  // The start value of lambda is kept in two members, and the reader sets both from the same
  // number.
  EXPECT_EQ(0.002, p.lambda1_);
  EXPECT_EQ(1.5, p.weight_x_);
  // This is the third number of the lambda line, after lambda and x. It is optional, and without
  // it the exponent is 0.
  EXPECT_EQ(2.0, p.mult_exponent_);
  EXPECT_EQ(0.07f, p.coef_t_);
  EXPECT_EQ(1.25f, p.coef_E_);
  EXPECT_EQ(2, p.feedback_);
  EXPECT_EQ(1, p.eps_raw_);
  EXPECT_EQ(300, p.max_cycles_);
  const double f[8] = {0.5, 0.5, 0, 0, 0, 0, 0, 0};  // the reader starts from 1, 0, ..., 0
  for (int i = 0; i < 8; ++i) EXPECT_EQ(f[i], p.fraction_[i]) << i;
  EXPECT_EQ(1, p.prior_);
  EXPECT_EQ(0.05, p.grid_spacing_);
  EXPECT_EQ("", g_printed);
}

// A minimal conditions file up to item 5 with the given values.
std::string ShortConditions(const std::string& name, const std::string& item5) {
  return "$PREFERENCES\n" + name + "\na.out\na.pgrid\na.fba\na_eps.raw\n" + item5 + "\n";
}

TEST_F(Conditions, NegativeChannelItemAcceptsOnlyZeroOrOne) {
  const struct {
    const char* name;
    const char* item5;
    bool ok;
    int type;
  } cases[] = {
      {"x.mem", "0", true, 3},  {"x.mem", "1", true, 4},   {"x.mep", "1", true, 9},
      {"x.mem", "no", true, 3},  // a line that does not scan counts as 0
      {"x.fos", "7", true, 5},   // only "mem" and "mep" data sets have the choice
      {"x.mem", "2", false, 3},  {"x.mem", "-1", false, 3}, {"x.mep", "5", false, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.item5);
    g_printed.clear();
    WriteFile(Path("c.prf"), ShortConditions(c.name, c.item5));
    MEMParam p;
    EXPECT_EQ(c.ok, p.ReadConditions(Path("c.prf")));
    // Item 5 moves the type from its base code to the next one: 3 becomes 4 for "mem", 8 becomes 9
    // for "mep". When the value is refused the base code stays, so "x.mep" with 5 ends as 8.
    EXPECT_EQ(c.type, static_cast<int>(p.type_));
    if (c.ok) {
      EXPECT_EQ("", g_printed);
    } else {
      EXPECT_EQ("Invalid value in line 7 of the conditions file:\n" + Path("c.prf") +
                    "\nThe type of the MEM data set file must be 0 or 1, not " + c.item5 + ".\n",
                g_printed);
    }
  }
}

TEST_F(Conditions, ReaderRefusals) {
  const std::string file_type = "The file type is not supported:\n";
  const std::string alb = "An \"alb\" file is read only when it is named on the command line, not as a data set:\n";
  const std::string conditions = "A conditions file names a data set, not another conditions file:\n";
  const struct {
    const char* text;
    DataSetType type;
    std::string message;  // before the path of the conditions file
    bool refused;         // said why, and nothing is to be added
  } cases[] = {
      {"$PREFERENCES\n# nothing else\n", DataSetType::kNone, "The conditions file names no MEM data set file:\n", false},
      {"", DataSetType::kNone, "The conditions file names no MEM data set file:\n", false},
      {"$PREFERENCES\n\"\"\n", DataSetType::kNone, "The conditions file names no MEM data set file:\n", false},
      // A file named as the data set that is not read as one: named with
      // the line that names it.
      {"$PREFERENCES\nx.txt\n1\n", DataSetType::kNone,
       file_type + Path("x.txt") + "\nIt is named in line 2 of the conditions file:\n", true},
      {"$PREFERENCES\n\n# data\ndata\n1\n", DataSetType::kNone,
       file_type + Path("data") + "\nIt is named in line 4 of the conditions file:\n", true},
      {"$PREFERENCES\nrun.alb\n", DataSetType::kAlb,
       alb + Path("run.alb") + "\nIt is named in line 2 of the conditions file:\n", true},
      {"$PREFERENCES\nc.prf\n", DataSetType::kConditions,
       conditions + Path("c.prf") + "\nIt is named in line 2 of the conditions file:\n", true},
      {"$PREFERENCES\nsub/x.quib\n", DataSetType::kQuib,
       conditions + Path("sub/x.quib") + "\nIt is named in line 2 of the conditions file:\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    g_printed.clear();
    WriteFile(Path("c.prf"), c.text);
    MEMParam p;
    EXPECT_FALSE(p.ReadConditions(Path("c.prf")));
    // The type of the rejected name stays in type_, for example kAlb for "run.alb", so a failed
    // read does not mean that type_ is kNone.
    EXPECT_EQ(c.type, p.type_);
    EXPECT_EQ(c.refused, p.refused_);
    EXPECT_EQ(c.message + Path("c.prf") + "\n", g_printed);
  }

  g_printed.clear();
  MEMParam p;
  EXPECT_FALSE(p.ReadConditions(Path("missing.prf")));
  EXPECT_EQ("Input file could not be opened.\n" + Path("missing.prf") + "\n", g_printed);
}

TEST_F(Conditions, ReaderResetsWeightsAndFractionsOnly) {
  // The file ends after the name, so no later item is read. What the members hold afterwards is
  // either reset by the reader or left over from before.
  WriteFile(Path("c.prf"), "$PREFERENCES\nx.fos\n");
  MEMParam p;
  p.weight_x_ = 3;
  p.mult_exponent_ = 2;
  p.fraction_[0] = 0.5;
  p.fraction_[5] = 0.5;
  p.max_cycles_ = 7;
  p.lambda_ = 0.5;
  ASSERT_TRUE(p.ReadConditions(Path("c.prf")));
  EXPECT_EQ(DataSetType::kFos, p.type_);
  EXPECT_EQ(0.0, p.weight_x_);
  EXPECT_EQ(0.0, p.mult_exponent_);
  EXPECT_EQ(1.0, p.fraction_[0]);
  EXPECT_EQ(0.0, p.fraction_[5]);
  // Items that are absent keep what the object held, so an object used for a second file carries
  // over the cycles and lambda of the first. The weights and fractions do not carry over: they go
  // back to 0, 0 and 1, 0, ..., 0.
  EXPECT_EQ(7, p.max_cycles_);
  EXPECT_EQ(0.5, p.lambda_);
}

TEST_F(Conditions, WriterFailuresAreReported) {
  MEMParam p = SampleConditions(Path("no/such/folder/x.mem"), 3);
  EXPECT_FALSE(p.WriteConditions());
  EXPECT_EQ("Failed to write in " + Path("no/such/folder/x.prf") + "\n", g_printed);

  g_printed.clear();
  // The name takes one line of the conditions file. A line break inside it would split it in two
  // and shift all items after it by one line.
  MEMParam q = SampleConditions(Path("bad\nname.mem"), 3);
  EXPECT_FALSE(q.WriteConditions());
  EXPECT_NE(std::string::npos, g_printed.find("holds a line break")) << g_printed;
  // The name is refused before the file is opened, so no empty or half-written conditions file is
  // left behind.
  EXPECT_FALSE(IO::FileExists(Path("bad\nname.prf").c_str()));

  // A full disk: the file opens, the writes fail.
  if (access("/dev/full", W_OK) == 0) {
    g_printed.clear();
    // The writer derives "full.prf" from "full.mem" and opens it through this link. Writes to
    // /dev/full fail for lack of space although the open succeeds, so the result depends on the
    // writer checking its output and not just the open.
    ASSERT_EQ(0, symlink("/dev/full", Path("full.prf").c_str()));
    MEMParam full = SampleConditions(Path("full.mem"), 3);
    EXPECT_FALSE(full.WriteConditions());
    EXPECT_EQ("Failed to write in " + Path("full.prf") + "\n", g_printed);
  }
}

TEST_F(Conditions, SkipCommentLinesStopsAtTheNextContentLine) {
  WriteFile(Path("c.txt"), "# one\n\n   \t\n  # two\n  value 1\n" + std::string(200, 'x') + "\nlast");
  FILE* fp = std::fopen(Path("c.txt").c_str(), "r");
  ASSERT_NE(nullptr, fp);
  // Room for 119 characters and the closing NUL. The line of 200 'x' is cut to 119, and the other
  // 81 are dropped rather than returned by the next call, which gives "last". Blanks at the start
  // of a line are kept, as "  value 1" shows.
  char buf[120];
  SkipCommentLines(fp, buf);
  EXPECT_STREQ("  value 1", buf);
  SkipCommentLines(fp, buf);
  EXPECT_EQ(std::string(119, 'x'), buf);
  SkipCommentLines(fp, buf);
  EXPECT_STREQ("last", buf);
  std::fclose(fp);
}

// ---------------------------------------------------------------- dialogue

// Runs the dialogue with the given answers fed through a pipe; returns what it
// printed.
std::string RunDialogue(MEMParam& p, const char* name, const std::string& answers, bool* result) {
  int fds[2];
  EXPECT_EQ(0, pipe(fds));
  // A pipe holds a limited amount. Long answers, such as the one of 70000 characters, could fill
  // it and block the write before the dialogue has read anything, so they are sent from a second
  // thread while this one reads.
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < answers.size()) {
      // write() may take only a part of the text, so the loop goes on from where the last call
      // stopped.
      ssize_t n = write(fds[1], answers.data() + done, answers.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // Closing the write end is what gives the dialogue its end of input. Left open, a dialogue
    // that asks more questions than there are answers would wait for ever.
    close(fds[1]);
  });
  FILE* in = fdopen(fds[0], "r");
  char* out_text = nullptr;
  std::size_t out_size = 0;
  FILE* out = open_memstream(&out_text, &out_size);
  *result = p.InputConditions(name, in, out);
  // The writer is joined before the read end is closed, because writing to a pipe without a reader
  // raises SIGPIPE, which ends the process by default. In return, what the dialogue leaves unread
  // has to fit into the pipe, or the join would not return.
  writer.join();
  std::fclose(in);
  // open_memstream sets the pointer and the size for good only when the stream is flushed or
  // closed, so the text is taken after this call. The buffer comes from malloc and is freed here
  // once it has been copied.
  std::fclose(out);
  std::string text(out_text, out_size);
  std::free(out_text);
  return text;
}

std::string Lines(const std::vector<std::string>& lines, std::size_t n) {
  std::string s;
  // A count beyond the end of the list is cut to its size.
  for (std::size_t i = 0; i < n && i < lines.size(); ++i) s += lines[i] + "\n";
  return s;
}

// One question of a branch: its answer and what the answer does.
struct Step {
  // One line as typed, without its line end; Lines() adds that.
  std::string answer;
  // Applied to a default MEMParam, it makes the change that the answer should make. Running the
  // first k effects thus gives the conditions expected after k answers.
  std::function<void(MEMParam&)> effect;
};

// The order is that of the questions on the ZSPA branch and has to follow the dialogue, since the
// answers are matched by position alone. An empty effect stands for the name, which the tests add
// themselves, or for an answer that equals the default. LM_type is set to 0 so that the question
// about lambda is asked.
const std::vector<Step> kZspaSteps = {
    {"x.mem", [](MEMParam&) {}},
    {"0", [](MEMParam& p) { p.type_ = DataSetType::kMem; }},
    {"1", [](MEMParam& p) { p.start_ = 1; }},
    {"0", [](MEMParam&) {}},
    {"0", [](MEMParam& p) { p.lm_type_ = 0; }},
    {"0.0025", [](MEMParam& p) { p.lambda_ = 0.0025; }},
    {"0.5", [](MEMParam& p) { p.weight_x_ = 0.5; }},
    {"0.1", [](MEMParam& p) { p.coef_t_ = 0.1f; }},
    {"1.2", [](MEMParam& p) { p.coef_E_ = 1.2f; }},
    {"2", [](MEMParam& p) { p.feedback_ = 2; }},
    {"1", [](MEMParam& p) { p.eps_raw_ = 1; }},
    {"0.9 0.1", [](MEMParam& p) { p.fraction_[0] = 0.9, p.fraction_[1] = 0.1; }},
    {"0", [](MEMParam&) {}},
    {"500", [](MEMParam& p) { p.max_cycles_ = 500; }},
};

TEST_F(Conditions, DialogueTranscriptZspaBranch) {
  MEMParam p;
  // A typed relative name is taken from this folder: "x.mem" becomes Path("x.mem").
  p.base_dir_ = dir_;
  std::vector<std::string> answers;
  for (const auto& s : kZspaSteps) answers.push_back(s.answer);
  bool ok = false;
  std::string text = RunDialogue(p, nullptr, Lines(answers, answers.size()), &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(Fixture("dialogue_zspa.txt"), text);

  MEMParam want;
  // The expected conditions are built from the defaults and the effects, so a member that the
  // dialogue changes without being asked shows up in the comparison as well.
  for (const auto& s : kZspaSteps) s.effect(want);
  want.data_path_ = Path("x.mem");
  want.SetFileNames();
  ExpectSameConditions(want, p);
  EXPECT_FALSE(IO::FileExists(Path("x.prf").c_str()));
}

TEST_F(Conditions, DialogueTranscriptLbfgsBranchSavesConditions) {
  MEMParam p;
  p.base_dir_ = "/nowhere";  // a name given on the command line is absolute already
  // In order: type, start, algorithm 1, x, E, feedback, e(GAUSS), fractions, prior, save and
  // cycles. The name comes as an argument, so it is not asked for, and this algorithm brings no
  // question about LM_type, lambda or t.
  const std::string answers = "1\n1\n1\n0.25\n1.5\n0\n1\n0.5 0.25 0.125 0.125\n1\n1\n2000\n";
  bool ok = false;
  std::string text = RunDialogue(p, Path("sample.mem").c_str(), answers, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(Fixture("dialogue_lbfgs.txt"), text);
  EXPECT_EQ(DataSetType::kMemNegative, p.type_);
  EXPECT_EQ(1, p.algorithm_);
  EXPECT_EQ(1, p.prior_);
  EXPECT_EQ(1, p.save_prf_);
  EXPECT_EQ(0.001, p.lambda_);  // not asked under L-BFGS
  EXPECT_EQ(Path("sample.out"), p.out_path_);
  EXPECT_EQ(Fixture("written_lbfgs.prf"), ReadFile(Path("sample.prf")));
  // The note about the saved file goes through the print hook and not to the stream of the
  // dialogue, so it is missing from the transcript.
  EXPECT_EQ("The conditions have been saved to " + Path("sample.prf") + "\n", g_printed);
}

TEST_F(Conditions, DialogueEndOfInputAtEachQuestionKeepsTheDefaults) {
  std::vector<std::string> answers;
  for (const auto& s : kZspaSteps) answers.push_back(s.answer);
  const std::string full = Fixture("dialogue_zspa.txt");
  // Starts at 1 because without the first answer there is no name, and the dialogue ends there
  // instead of taking defaults.
  for (std::size_t k = 1; k <= answers.size(); ++k) {
    SCOPED_TRACE("answers given: " + std::to_string(k));
    MEMParam p;
    p.base_dir_ = dir_;
    bool ok = false;
    std::string text = RunDialogue(p, nullptr, Lines(answers, k), &ok);
    EXPECT_TRUE(ok);
    MEMParam want;
    // With one answer the type question is unanswered, and the type then follows from the name
    // "x.mem". The default object has kConditions, so the expected type is put in by hand.
    want.type_ = DataSetType::kMem;
    for (std::size_t i = 0; i < k; ++i) kZspaSteps[i].effect(want);
    want.data_path_ = Path("x.mem");
    want.SetFileNames();
    ExpectSameConditions(want, p);
    // Every question is still asked; with the default LM_type the lambda question is skipped.
    if (k > 4) {
      EXPECT_EQ(full, text);
    } else {
      std::string no_lambda = full;
      std::string q = "\n# The initial Lagrangian multiplier, lambda\n";
      // LM_type is the fifth answer. With up to four it keeps its default of 1 and lambda is not
      // asked, so that question is cut from the full transcript. From the fifth on LM_type is 0
      // and the transcript is complete.
      no_lambda.erase(no_lambda.find(q), q.size());
      EXPECT_EQ(no_lambda, text);
    }
  }
}

TEST_F(Conditions, DialogueWithClosedInputTakesEveryDefault) {
  for (const char* source : {"/dev/null", "closed"}) {
    SCOPED_TRACE(source);
    MEMParam p;
    p.base_dir_ = dir_;
    FILE* out = std::fopen("/dev/null", "w");
    FILE* in = std::fopen("/dev/null", "r");
    ASSERT_NE(nullptr, in);
    // Closes the descriptor beneath the stream, so a read ends in an error instead of an ordinary
    // end of file. The dialogue has to treat both alike and still succeed, since the name was
    // given as an argument.
    if (std::string(source) == "closed") close(fileno(in));  // reads fail at once
    EXPECT_TRUE(p.InputConditions(Path("x.mem").c_str(), in, out));
    std::fclose(in);
    std::fclose(out);
    MEMParam want;
    want.type_ = DataSetType::kMem;
    want.data_path_ = Path("x.mem");
    want.SetFileNames();
    ExpectSameConditions(want, p);
  }
}

TEST_F(Conditions, DialogueWithoutAName) {
  for (const char* answers : {"", "\n", "  ''  \n"}) {
    SCOPED_TRACE(answers);
    MEMParam p;
    p.base_dir_ = dir_;
    // Starts as the opposite of the expected result, so the value checked below has to come from
    // the dialogue.
    bool ok = true;
    std::string text = RunDialogue(p, nullptr, answers, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(DataSetType::kNone, p.type_);
    EXPECT_TRUE(p.refused_);  // said here, not blamed on a file type
    EXPECT_EQ(std::string(option_text[0]) + "\nNo data set was named.\n", text);
  }
}

TEST_F(Conditions, DialogueTypedNames) {
  const std::string long_name = std::string(1500, 'L') + ".fos";
  const struct {
    std::string typed;
    std::string path;
    int type;
  } cases[] = {
      {"'my data.mem'", "my data.mem", 3},     // quotes go, the blank stays
      {"  \"x.FOS\"  \r", "x.FOS", 5},         // blanks and a CR LF line end
      {"sub/../x.BayMEM", "sub/../x.BayMEM", 7},
      {long_name, long_name, 5},               // longer than any line buffer: not cut
      {"x.hkl", "x.hkl", 11},                  // no reader, but the questions are asked
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.substr(0, 40));
    MEMParam p;
    p.base_dir_ = dir_;
    bool ok = false;
    // The second answer is the type for "x.mem" and the start densities for the other names. After
    // it the input ends and the remaining questions take their defaults.
    RunDialogue(p, nullptr, c.typed + "\n0\n", &ok);
    EXPECT_TRUE(ok);
    // The typed name is joined to base_dir_ as it stands: "sub/../x.BayMEM" keeps its "..".
    EXPECT_EQ(Path(c.path), p.data_path_);
    EXPECT_EQ(c.type, static_cast<int>(p.type_));
  }

  MEMParam p;
  p.base_dir_ = dir_;
  bool ok = true;
  // An extension without a type ends the dialogue after the first question and without a message
  // in its output. The path is stored even so, and type_ becomes kNone.
  EXPECT_EQ(std::string(option_text[0]) + "\n", RunDialogue(p, nullptr, "data.txt\n0\n", &ok));
  EXPECT_FALSE(ok);
  EXPECT_EQ(DataSetType::kNone, p.type_);
  EXPECT_EQ(Path("data.txt"), p.data_path_);
}

TEST_F(Conditions, DialogueRefusesADataSetTypeOtherThanZeroOrOne) {
  for (const char* answer : {"2", "-1", "7"}) {
    MEMParam p;
    bool ok = true;
    std::string text = RunDialogue(p, Path("x.mem").c_str(), std::string(answer) + "\n0\n0\n", &ok);
    EXPECT_FALSE(ok);
    // Here the type is taken back to kNone, unlike in the conditions file reader, which keeps the
    // base code 3 when item 5 is refused.
    EXPECT_EQ(DataSetType::kNone, p.type_);
    // The output begins with the second question because the name was given as an argument. It
    // ends with the refusal, so the answers left in the pipe were not asked for.
    EXPECT_EQ("\n" + std::string(option_text[1]) + "\nThe type of the MEM data set file must be 0 or 1, not " +
                  answer + ".\n",
              text);
    EXPECT_EQ(0, p.start_);
  }
}

TEST_F(Conditions, DialogueAnswersThatDoNotScanKeepTheValue) {
  MEMParam p;
  bool ok = false;
  // mep: no type question. Then start, algorithm 2 (Cambridge), x, E, feedback,
  // e(GAUSS), fractions, prior, save, cycles; the last answer has no line end.
  RunDialogue(p, Path("x.mep").c_str(), "yes\n2\nabc\n\n\n\n  0.3 0.2 0.1 junk 5\n\n0\n1234", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(DataSetType::kMep, p.type_);
  EXPECT_EQ(0, p.start_);
  EXPECT_EQ(2, p.algorithm_);
  EXPECT_EQ(0.0, p.weight_x_);
  EXPECT_EQ(1.0f, p.coef_E_);
  // The scan stops at "junk", so the 5 behind it is not taken as a fourth fraction. The first
  // value replaces the default of 1, and the places without a number are 0.
  const double f[8] = {0.3, 0.2, 0.1, 0, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(f[i], p.fraction_[i]) << i;
  EXPECT_EQ(1234, p.max_cycles_);
}

TEST_F(Conditions, DialogueHandsAConditionsFileToTheReader) {
  // The two lines added are items 6 and 7: start 0 and algorithm 1. The file ends there, so the
  // later items keep their defaults.
  WriteFile(Path("c.prf"), ShortConditions("x.fos", "0") + "0\n1\n");
  for (const char* typed : {"c.prf", "'c.prf'"}) {
    MEMParam p;
    p.base_dir_ = dir_;
    bool ok = false;
    // The "5" would be no valid answer to a further question. It stays unread, because after a
    // conditions file there is nothing left to ask.
    std::string text = RunDialogue(p, nullptr, std::string(typed) + "\n5\n", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::string(option_text[0]) + "\n", text);  // no further question
    EXPECT_EQ(DataSetType::kFos, p.type_);
    EXPECT_EQ(1, p.algorithm_);
    EXPECT_EQ(Path("x.fos"), p.data_path_);
  }
  // A conditions file that is refused is refused once, by the reader, and
  // never blamed on a file type.
  WriteFile(Path("empty.prf"), "$PREFERENCES\n");
  WriteFile(Path("txt.prf"), "$PREFERENCES\nx.txt\n");
  const struct {
    const char* typed;
    std::string message;
  } refused[] = {
      {"missing.quib", "Input file could not be opened.\n" + Path("missing.quib") + "\n"},
      {"empty.prf", "The conditions file names no MEM data set file:\n" + Path("empty.prf") + "\n"},
      {"txt.prf", "The file type is not supported:\n" + Path("x.txt") +
                      "\nIt is named in line 2 of the conditions file:\n" + Path("txt.prf") + "\n"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.typed);
    g_printed.clear();
    MEMParam p;
    p.base_dir_ = dir_;
    bool ok = true;
    // The reader reports through the print hook, so the dialogue's own output holds just its first
    // question. Both texts are compared in full, which shows that the reason is given once.
    EXPECT_EQ(std::string(option_text[0]) + "\n", RunDialogue(p, nullptr, std::string(c.typed) + "\n0\n", &ok));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(p.refused_);
    EXPECT_EQ(c.message, g_printed);
  }
}

// An "alb" file sets the conditions itself and is read only when it is named
// on the command line: typed as the data set it is refused at once, with no
// further question, whether it exists or not.
TEST_F(Conditions, DialogueRefusesAnAlbFileAtOnce) {
  // A file with content is put in place so that its refusal can be compared with that of
  // "absent.ALB", which does not exist. Both get the same message, so the name alone decides.
  WriteFile(Path("run.alb"), "title\n4 4 4 90 90 90\n1 1 8 8 8\n-\n1\nC 1\nx.mem\n");
  for (const char* typed : {"run.alb", "'run.alb'", "absent.ALB"}) {
    SCOPED_TRACE(typed);
    MEMParam p;
    p.base_dir_ = dir_;
    bool ok = true;
    const std::string name = std::string(typed) == "absent.ALB" ? "absent.ALB" : "run.alb";
    EXPECT_EQ(std::string(option_text[0]) +
                  "\nAn \"alb\" file is read only when it is named on the command line, not as a data set:\n" +
                  Path(name) + "\n",
              RunDialogue(p, nullptr, std::string(typed) + "\n0\n0\n0\n", &ok));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(p.refused_);
    EXPECT_EQ(DataSetType::kAlb, p.type_);
    EXPECT_EQ(0, p.start_);
  }
}

TEST_F(Conditions, DialogueReportsAConditionsFileThatCannotBeWritten) {
  MEMParam p;
  bool ok = false;
  // The folder "gone" is not made, so saving "gone/x.prf" fails although the answers are valid.
  const std::string name = Path("gone/x.fos");
  // start, algorithm 1, x, E, feedback, e(GAUSS), fractions, prior, save 1, cycles
  RunDialogue(p, name.c_str(), "0\n1\n\n\n\n\n\n\n1\n\n", &ok);
  EXPECT_TRUE(ok);  // the run goes on
  EXPECT_EQ(1, p.save_prf_);
  EXPECT_EQ("Failed to write in " + Path("gone/x.prf") + "\n", g_printed);
}

// ---------------------------------------------------- values out of range

std::string ConditionsWithItem10(const std::string& line10, const std::string& extra = "") {
  // Items -1 to 18; the value of item 10 (lambda, x, multiplicity exponent)
  // stands on line 12.
  return "$PREFERENCES\nx.mem\nx.out\nx.pgrid\nx.fba\nx_eps.raw\n0\n0\n0\n1\n1\n" + line10 + "\n0.05\n1\n1\n0\n1000\n1\n" +
         "1 0 0 0 0 0 0 0\n0\n" + extra;
}

TEST_F(Conditions, ConditionsValuesAreRangeChecked) {
  const struct {
    const char* what;
    std::string text;
    int line;
    const char* message;
  } cases[] = {
      {"lambda NaN", ConditionsWithItem10("nan 0 0"), 12, "The Lagrangian multiplier lambda must be a finite number of 0 or more, not nan."},
      {"lambda infinite", ConditionsWithItem10("inf 0"), 12, "The Lagrangian multiplier lambda must be a finite number of 0 or more, not inf."},
      {"x NaN", ConditionsWithItem10("0.001 nan"), 12, "The weighting parameter x must be a finite number, not nan"},
      {"multiplicity exponent infinite", ConditionsWithItem10("0.001 0 -inf"), 12,
       "The multiplicity exponent must be a finite number, not -inf"},
      {"t NaN", "$PREFERENCES\nx.mem\na\nb\nc\nd\n0\n0\n0\n1\n1\n0.001 0\nnan\n1\n1\n0\n1000\n1\n1 0 0 0 0 0 0 0\n0\n", 13,
       "The coefficient t must be a finite number of 0 or more, not nan"},
      {"fractions NaN", "$PREFERENCES\nx.mem\na\nb\nc\nd\n0\n0\n0\n1\n1\n0.001 0\n0.05\n1\n1\n0\n1000\n1\nnan 0\n0\n", 19,
       "The fractions of lambda must be finite"},
      {"fractions all 0", "$PREFERENCES\nx.mem\na\nb\nc\nd\n0\n0\n0\n1\n1\n0.001 0\n0.05\n1\n1\n0\n1000\n1\n0 0 0\n0\n", 19,
       "The fractions of lambda must be finite, not negative, and not all 0"},
      {"algorithm 5", "$PREFERENCES\nx.mem\na\nb\nc\nd\n0\n0\n5\n1\n1\n0.001 0\n0.05\n1\n1\n0\n1000\n1\n1\n0\n", 9,
       "The optimization algorithm must be 0, 1, 2, 3 or 7, not 5."},
      {"start 2", "$PREFERENCES\nx.mem\na\nb\nc\nd\n0\n2\n0\n1\n1\n0.001 0\n0.05\n1\n1\n0\n1000\n1\n1\n0\n", 8,
       "The start densities must be 0 (uniform) or 1 (restart), not 2"},
      {"grid spacing NaN", ConditionsWithItem10("0.001 0", "nan\n"), 21, "The grid spacing must be a positive finite number, not nan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_ + "/x.prf";
    test_files::WriteFile(path, c.text);
    g_printed.clear();
    MEMParam p;
    EXPECT_FALSE(p.ReadConditions(path));
    EXPECT_TRUE(p.refused_);
    const std::string head = "Invalid value in line " + std::to_string(c.line) + " of the conditions file:\n" + path + "\n";
    // A search and not a full comparison, since several messages in the table are just the first
    // part of what is printed. The head is joined to the message, so the line number and the path
    // still have to match.
    EXPECT_NE(g_printed.find(head + c.message), std::string::npos) << g_printed;
  }
  // Code 7 (no analysis) and 3 (ZSPA, then Cambridge) stay accepted.
  for (const char* code : {"3", "7"}) {
    const std::string path = dir_ + "/x.prf";
    test_files::WriteFile(path, "$PREFERENCES\nx.mem\na\nb\nc\nd\n0\n0\n" + std::string(code) +
                                    "\n1\n1\n0.001 0\n0.05\n1\n1\n0\n1000\n1\n1\n0\n");
    MEMParam p;
    EXPECT_TRUE(p.ReadConditions(path)) << code << g_printed;
  }
}

// ZSPA grows lambda by the factor 1 + t: from 0 it never moves, and from a
// lambda that is no number it runs to nothing. Such a start is refused for
// the algorithms that begin with ZSPA; the others take it.
TEST(LambdaStart, ZspaNeedsALambdaAboveZero) {
  // NaN needs a case of its own because every ordering comparison with it is false: a test for
  // lambda <= 0 would let it pass.
  const double nan = std::nan("");
  const struct {
    int algorithm;
    double lambda;
    const char* shown;  // in the refusal; null when the run may start
  } cases[] = {
      {0, 0.0, "0"},     {3, 0.0, "0"},      {0, -0.0, "-0"}, {0, nan, "nan"},
      {0, 1e-300, nullptr}, {0, 0.001, nullptr}, {3, 2.5, nullptr},
      {1, 0.0, nullptr}, {2, 0.0, nullptr},  {7, 0.0, nullptr},
  };
  // Codes 0 and 3 begin with ZSPA. There 0, -0 and NaN are refused, while 1e-300 passes, since the
  // bound is 0 itself and not some small number. For codes 1, 2 and 7 a lambda of 0 gives no
  // message. The text is returned and not printed, and an empty one means that the run may start.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.algorithm) + " " + std::to_string(c.lambda));
    MEMParam p;
    p.algorithm_ = c.algorithm;
    p.lambda_ = c.lambda;
    const std::string problem = p.LambdaStartProblem();
    if (c.shown == nullptr) {
      EXPECT_EQ("", problem);
      continue;
    }
    EXPECT_EQ("The initial lambda (item 10 of the conditions) is " + std::string(c.shown) +
                  ", and the data set gives none in its place.\nZSPA (algorithm " + std::to_string(c.algorithm) +
                  ") multiplies lambda by 1 + t after each accepted cycle, so from " + c.shown +
                  " it never moves: give a lambda above 0 (the default is 0.001).\n",
              problem);
  }
}

// A conditions file with the value lines of items 0 to 18 (item k on line
// k + 2), the given items replaced.
std::string ConditionsWith(const std::vector<std::pair<int, std::string>>& items) {
  std::vector<std::string> v = {"x.mem", "x.out", "x.pgrid", "x.fba", "x_eps.raw", "0", "0", "0", "1", "1",
                                "0.001 0", "0.05", "1", "1", "0", "1000", "1", "1 0 0 0 0 0 0 0", "0"};
  for (const auto& item : items) {
    // Item 19, the grid spacing, is not in the list, which ends at item 18. The list grows to 20
    // entries and the new one is then overwritten; "-" would remain just in places skipped by a
    // higher item number.
    if (item.first >= static_cast<int>(v.size())) v.resize(item.first + 1, "-");
    v[item.first] = item.second;
  }
  std::string text = "$PREFERENCES\n";
  for (const std::string& line : v) text += line + "\n";
  return text;
}

// A number is read whole or refused with the value as written: reading only
// its start ran 2 cycles for 2.5, 1 for 1e12, Cambridge for 2.5, and
// reported 2147483648 as -2147483648 and E = 1e-45 as 0.
TEST_F(Conditions, ConditionsValuesAreReadWholeAndNamedAsWritten) {
  // Values that a plain scan would accept in part stand beside values that the type cannot hold. A
  // range failure adds its reason in brackets after the value, as for 2147483648, one above the
  // largest int. On a line with several numbers the message names the one at fault: "0.001 0 2x"
  // is refused for its third number. The fractions are an exception and are quoted as the whole
  // line.
  const struct {
    int item;
    const char* value;
    const char* message;
  } cases[] = {
      {15, "2.5", "The maximum number of cycles must be a whole number of 0 or more, not 2.5."},
      {15, "1e12", "The maximum number of cycles must be a whole number of 0 or more, not 1e12."},
      {15, "2147483648",
       "The maximum number of cycles must be a whole number of 0 or more, not 2147483648 (outside the whole numbers "
       "from -2147483648 to 2147483647)."},
      {15, "0x10", "The maximum number of cycles must be a whole number of 0 or more, not 0x10."},
      // Taken for text, these kept the default without a word.
      {15, ".5", "The maximum number of cycles must be a whole number of 0 or more, not .5."},
      {6, "-.5", "The start densities must be 0 (uniform) or 1 (restart), not -.5."},
      {15, "-1", "The maximum number of cycles must be a whole number of 0 or more, not -1."},
      {7, "2.5", "The optimization algorithm must be 0, 1, 2, 3 or 7, not 2.5."},
      {6, "1.0", "The start densities must be 0 (uniform) or 1 (restart), not 1.0."},
      {12, "1e-45",
       "The coefficient E must be a positive number of at most 1e15, not 1e-45 (too close to 0 for single precision, "
       "whose smallest normal number is 1.2e-38)."},
      // An E this large is the conditions' mistake, not a data set line's.
      {12, "1e38", "The coefficient E must be a positive number of at most 1e15, not 1e38."},
      {11, "1e39",
       "The coefficient t must be a finite number of 0 or more, not 1e39 (too large for single precision, whose "
       "largest number is 3.4e+38)."},
      {10, "1e400 0",
       "The Lagrangian multiplier lambda must be a finite number of 0 or more, not 1e400 (too large for double "
       "precision, whose largest number is 1.8e+308)."},
      {10, "0.001x 0", "The Lagrangian multiplier lambda must be a finite number of 0 or more, not 0.001x."},
      {10, "0.001 0 2x", "The multiplicity exponent must be a finite number, not 2x."},
      {10, "0.001 1e-400",
       "The weighting parameter x must be a finite number, not 1e-400 (too close to 0 for double precision, whose "
       "smallest normal number is 2.2e-308)."},
      {13, "1.5", "The feedback file setting must be a whole number, not 1.5."},
      {14, "0.5", "The e(GAUSS) file setting must be a whole number, not 0.5."},
      {17, "1 0.5,0", "The fractions of lambda must be finite, not negative, and not all 0, not 1 0.5,0."},
      {18, "1e0", "The prior densities must be 0 (uniform) or 1 (from a file), not 1e0."},
      {19, "0.1.2", "The grid spacing must be a positive finite number, not 0.1.2."},
  };
  const std::string path = dir_ + "/x.prf";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value));
    test_files::WriteFile(path, ConditionsWith({{c.item, c.value}}));
    g_printed.clear();
    MEMParam p;
    EXPECT_FALSE(p.ReadConditions(path));
    EXPECT_TRUE(p.refused_);
    // The complete output is compared, so a second message about the same value would fail as
    // well.
    EXPECT_EQ("Invalid value in line " + std::to_string(c.item + 2) + " of the conditions file:\n" + path + "\n" +
                  c.message + "\n",
              g_printed);
  }

  // The type of a "mem" data set is read whole too.
  test_files::WriteFile(path, ConditionsWith({{5, "1.5"}}));
  g_printed.clear();
  MEMParam p;
  EXPECT_FALSE(p.ReadConditions(path));
  EXPECT_EQ("Invalid value in line 7 of the conditions file:\n" + path +
                "\nThe type of the MEM data set file must be 0 or 1, not 1.5.\n",
            g_printed);

  // What follows a value after a blank is not part of it; a line that does
  // not begin like a number keeps the default; a sign is part of a number.
  test_files::WriteFile(path, ConditionsWith({{15, "250 cycles"}, {7, "+1"}, {6, "none"}, {12, "2.5e-1 # E"},
                                              {10, "0.002 -1.5 # lambda x"}, {13, "2"}}));
  g_printed.clear();
  MEMParam q;
  ASSERT_TRUE(q.ReadConditions(path)) << g_printed;
  EXPECT_EQ(250, q.max_cycles_);
  // "+1" is a number with a sign, while "none" for item 6 does not begin like one and leaves the
  // start densities at 0.
  EXPECT_EQ(1, q.algorithm_);
  EXPECT_EQ(0, q.start_);
  EXPECT_EQ(0.25f, q.coef_E_);
  EXPECT_EQ(0.002, q.lambda_);
  EXPECT_EQ(-1.5, q.weight_x_);
  // The '#' ends the numbers of the lambda line "0.002 -1.5 # lambda x", so the optional third one
  // counts as absent and is not refused as text.
  EXPECT_EQ(0.0, q.mult_exponent_);
}

TEST_F(Conditions, ConditionsFileThatNeverEndsALineIsRefused) {
  const std::string path = dir_ + "/x.prf";
  // 70000 characters without a line end pass the bound of 65536. The bound stops the reader from
  // taking a whole file of this kind as one line.
  test_files::WriteFile(path, "$PREFERENCES\n" + std::string(70000, 'x'));
  MEMParam p;
  EXPECT_FALSE(p.ReadConditions(path));
  EXPECT_NE(g_printed.find("Invalid line 2 of the conditions file:\n" + path + "\nThe line is longer than 65536"),
            std::string::npos)
      << g_printed;
}

TEST_F(Conditions, DialogueAnswersAreRangeChecked) {
  // Answers are matched to questions by position, so a case has to pass through the earlier
  // questions first. "E infinite" answers type, start, algorithm, LM_type 1, x and t before "inf";
  // LM_type 1 leaves out lambda. For "lambda NaN" LM_type is 0, which brings that question up. The
  // messages about the type carry no "Invalid answer:" in front.
  const struct {
    const char* what;
    std::string answers;  // from the type question of a "mem" data set on
    const char* message;
  } cases[] = {
      {"algorithm 9", "0\n0\n9\n", "Invalid answer: The optimization algorithm must be 0, 1, 2, 3 or 7, not 9."},
      {"lambda NaN", "0\n0\n0\n0\nnan\n", "Invalid answer: The Lagrangian multiplier lambda must be a finite number"},
      {"E infinite", "0\n0\n0\n1\n0\n0.05\ninf\n", "Invalid answer: The coefficient E must be a positive number of at most 1e15, not inf."},
      // Answers are read whole, and named as typed.
      {"type 1.5", "1.5\n", "The type of the MEM data set file must be 0 or 1, not 1.5."},
      {"cycles 2.5", "0\n0\n0\n1\n0\n0.05\n1\n1\n0\n1\n0\n2.5\n",
       "Invalid answer: The maximum number of cycles must be a whole number of 0 or more, not 2.5."},
      {"algorithm 2.5", "0\n0\n2.5\n", "Invalid answer: The optimization algorithm must be 0, 1, 2, 3 or 7, not 2.5."},
      {"algorithm .5", "0\n0\n.5\n", "Invalid answer: The optimization algorithm must be 0, 1, 2, 3 or 7, not .5."},
      {"type .5", ".5\n", "The type of the MEM data set file must be 0 or 1, not .5."},
      {"E 1e-45", "0\n0\n0\n1\n0\n0.05\n1e-45\n",
       "Invalid answer: The coefficient E must be a positive number of at most 1e15, not 1e-45 (too close to 0 for "
       "single precision, whose smallest normal number is 1.2e-38)."},
      {"type 2", "2\n", "The type of the MEM data set file must be 0 or 1, not 2."},
      {"answer that never ends", std::string(70000, '1'), "An answer is longer than 65536 characters."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MEMParam p;
    bool ok = true;
    const std::string name = dir_ + "/x.mem";
    const std::string text = RunDialogue(p, name.c_str(), c.answers, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(p.refused_);
    // The transcript also holds the questions asked up to the refusal, so the message is searched
    // for within it.
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }
}

TEST_F(Conditions, FirstQuestionOffersOnlyFormatsWithAReader) {
  // The offered list is narrower than the types that check_format knows: "x.hkl" has the code 11
  // but no reader, and an "alb" file is taken from the command line alone.
  const std::string q = option_text[0];
  for (const char* offered : {"*.fos", "*.mem", "*.mep", "*.fcf", "*.BayMEM", "*.prf"}) EXPECT_NE(q.find(offered), std::string::npos) << offered;
  for (const char* without : {"*.hkl", "*.alb"}) EXPECT_EQ(q.find(without), std::string::npos) << without;
}

}  // namespace

// ------------------------------------------------------ content lines

// The one line reader of the conditions file and the data sets: line ends,
// comment and blank lines, line numbers, the bound and the NUL byte.
TEST(ContentLinesReader, LinesNumbersAndRefusals) {
  const std::string text = std::string("# head\r\n\t \r; note\rfirst\n  #x\nsecond\r\nlast") + "\n" +
                           std::string("a\0b", 3) + "\n" + std::string(20, 'z') + "\n";
  struct Case {
    const char* comments;
    bool refuse_nul;
    std::vector<std::pair<std::string, long>> lines;
    ContentLines::Got last;
    long last_line;
  };
  const Case cases[] = {
      {"#", false, {{"; note", 3}, {"first", 4}, {"second", 6}, {"last", 7}, {std::string("a\0b", 3), 8}},
       ContentLines::Got::kTooLong, 9},
      {"#;", true, {{"first", 4}, {"second", 6}, {"last", 7}}, ContentLines::Got::kNul, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comments);
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    // Going back to the start is also what allows the same stream to be read after it was written.
    std::rewind(f);
    ContentLines lines(f, 16, c.comments, c.refuse_nul);
    for (const auto& want : c.lines) {
      // Fatal on purpose: if no line was read, comparing its text and number would say nothing.
      ASSERT_EQ(lines.Next(), ContentLines::Got::kLine);
      EXPECT_EQ(lines.Line(), want.first);
      EXPECT_EQ(lines.LineNumber(), want.second);
    }
    EXPECT_EQ(lines.Next(), c.last);
    // A refusal carries the number of the line that caused it, not that of the last good one: 9
    // for the long line, 8 for the NUL byte.
    EXPECT_EQ(lines.LineNumber(), c.last_line);
    std::fclose(f);
  }
}
