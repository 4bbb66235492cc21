// The converter of the magnetic space-group tables: the operator text of one
// token, the layout it writes, its refusal of input it cannot convert, the
// loader reading what it wrote, and the shipped "mspgr.dat" regenerated from
// the tables the generator writes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/IO.h"
#include "core/MagneticTable.h"
#include "core/SpaceGroup.h"
#include "print_capture.h"
#include "test_files.h"

namespace {

// This is a reference to the capture buffer itself, so clearing it here empties what the capture
// functions fill.
std::string& messages = print_capture::Text();

// Point operations of the fixtures: a few real ones, then fillers up to the
// 48 and 24 of the two lists (the first record of a label is the one used).
std::string PointOperations() {
  // Each label is padded with blanks to nine characters, because a rotation is read from the tenth
  // character on. The label 3z is left out of this list on purpose: a test tells the two lists
  // apart by it.
  const char* const nonHexagonal[] = {"1        x,y,z",     "-1       -x,-y,-z", "2x       x,-y,-z",
                                      "2y       -x,y,-z",   "2z       -x,-y,z",  "mx       -x,y,z",
                                      "my       x,-y,z",    "mz       x,y,-z",   "4z       -y,x,z"};
  // The label 2x is in both lists with different rotations, x,-y,-z above and x-y,-y,-z here, so
  // the list chosen changes the operators written.
  const char* const hexagonal[] = {"1        x,y,z", "3z       -y,x-y,z", "2x       x-y,-y,-z", "-1       -x,-y,-z"};
  // The line counts matter to the expected messages: three lines here and 48 operations make 51,
  // then one heading and 24 operations bring the whole text to 76 lines.
  std::string t = "Fixture table: free text before the point operations.\n\nNon-hexagonal groups:\n";
  for (int i = 0; i < 48; ++i) t += std::string(i < 9 ? nonHexagonal[i] : "1        x,y,z") + "\n";
  t += "Hexagonal groups:\n";
  for (int i = 0; i < 24; ++i) t += std::string(i < 4 ? hexagonal[i] : "1        x,y,z") + "\n";
  return t;
}

// Two groups: a type-IV group with its OG-setting lines (passed over), six
// operators over two table lines, a centring line and three positions; and a
// grey group with one operator pair.
const char kGroups[] =
    "\n"
    "BNS: 2.7 P_S-1 OG: 2.4.7 P_2s-1\n"
    "OG-BNS transformation: (a,b,2c;0,0,0)\n"
    "Operators (OG): (1|0,0,0) (-1|0,0,0)\n"
    "Wyckoff positions (OG):\n"
    "2i (x,y,z;mx,my,mz)\n"
    "Operators (BNS): (1|0,0,0) (-1|0,0,0) (1|0,0,1/2)' (-1|0,0,1/2)'\n"
    "  (2x|1/2,0,0)' (mz|0,1/2,1/4)\n"
    "Wyckoff positions (BNS):\n"
    "(0,0,0)+ (0,0,1/2)'+\n"
    "4i (x,y,z;mx,my,mz) (-x,-y,-z;mx,my,mz)\n"
    "   (x,y,z+1/2;-mx,-my,-mz)\n"
    "2h (1/2,1/2,1/4;0,0,0)\n"
    "1a (0,0,0;mx,my,mz)\n"
    "\n"
    "BNS: 3.2 P21' OG: 3.2.8 P21'\n"
    "Operators (BNS): (1|0,0,0) (2y|0,1/2,0)'\n"
    "Wyckoff positions (BNS):\n"
    "2a (x,y,z;mx,my,mz)\n";

const char kSites[] =
    "Fixture site symmetries.\n"
    "Magnetic Space Group: 2.7 P_S-1\n"
    "Site-symmetry groups of the Wyckoff positions:\n"
    "4i x,y,z 1\n"
    "   (a line that does not begin with a digit)\n"
    "2h 1/2,1/2,1/4 -1\n"
    "1a 0,0,0 2/m\n"
    "\n"
    "Magnetic Space Group: 3.2 P21'\n"
    "Site-symmetry groups of the Wyckoff positions:\n"
    "2a x,y,z 1\n";

// What the converter writes from the fixture.
const char kConverted[] =
    "BNS: 2.7 P_S-1\tOG: 2.4.7 P_2s-1\n"
    "OG->BNS: a,b,2c;0,0,0\n"
    "Operators: x,y,z,+1; -x,-y,-z,+1; x,y,z+1/2,-1; -x,-y,-z+1/2,-1\n"
    "\tx+1/2,-y,-z,-1; x,y+1/2,-z+1/4,+1; \n"
    "4i x,y,z 1\n"
    "2h 1/2,1/2,1/4 -1\n"
    "1a 0,0,0 2/m\n"
    "\n"
    "BNS: 3.2 P21'\tOG: 3.2.8 P21'\n"
    "Operators: x,y,z,+1; -x,y+1/2,-z,-1; \n"
    "2a x,y,z 1\n"
    "\n"
    "max_sym = 3\n";

// Gives each test its own temporary directory for the two input tables and the converted one, and
// sends both print hooks into the shared message buffer, so that tests can compare the exact text
// reported.
class Converter : public ::testing::Test {
 protected:
  void SetUp() override {
    IO::Printf = &print_capture::Capture;
    IO::PrintError = &print_capture::Capture;
    // The buffer outlives a single test; text left by an earlier one would break the comparisons
    // with an exact or empty message.
    messages.clear();
    dir_ = test_files::MakeTempDir("korvane_mspgr");
    // With an empty name the paths built below would point into the root directory. A fatal
    // failure here makes the test framework skip the test body.
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { test_files::RemoveDir(dir_); }

  // Replaces both input tables but leaves an existing output alone, which the tests on refused
  // input rely on.
  void WriteInputs(const std::string& table, const std::string& sites) {
    test_files::WriteFile(dir_ + "/magnetic_table_bns.txt", table);
    test_files::WriteFile(dir_ + "/wp_mag_site_symmetries.txt", sites);
  }
  std::string Output() const { return test_files::ReadFile(dir_ + "/magnetic_table_bns.dat"); }
  // Opens the file instead of reading it, so that a missing output is told apart from an empty
  // one.
  bool OutputExists() const { return std::ifstream(dir_ + "/magnetic_table_bns.dat").good(); }

  std::string dir_;
};

TEST(OperatorString, TokensGiveRotationTranslationAndSign) {
  ObjVector<Wyckoff> records;
  for (const char* line : {"1        x,y,z", "-1       -x,-y,-z", "2x       x,-y,-z", "3z       -y,x-y,z"})
    records.add(ReadPointOperation(line));
  struct Case {
    const char* token;
    const char* text;
  };
  // In the third case the record 2x gives x,-y,-z, the translation 1/2 goes to the first row and
  // the prime turns the sign to -1. In the fourth, -1/3 becomes 2/3. In the last, a character
  // after the bracket that is not a prime leaves the sign at +1.
  const Case cases[] = {
      {"(1|0,0,0)", "x,y,z,+1"},
      {"(-1|0,0,0)'", "-x,-y,-z,-1"},
      {"(2x|1/2,0,0)'", "x+1/2,-y,-z,-1"},
      // Translations are written reduced into [0, 1).
      {"(3z|0,0,-1/3)", "-y,x-y,z+2/3,+1"},
      {"(1|1/2,1/2,1/2)x", "x+1/2,y+1/2,z+1/2,+1"},
  };
  for (const Case& c : cases) {
    // The function takes a pointer to writable characters, so it gets a copy of the literal, which
    // also allows the check that the text is unchanged afterwards.
    std::string token = c.token, out;
    EXPECT_TRUE(getOperatorString(&token[0], records, out)) << c.token;
    EXPECT_EQ(out, c.text) << c.token;
    EXPECT_EQ(token, c.token) << "the token is restored";
  }
  // In order: a label that is not among the four records, no translation at all, two components,
  // and four components. The text starts as "old" to show that a refusal empties it.
  for (const char* bad : {"(2y|0,0,0)", "(2x)", "(2x|1/2,0)", "(2x|1/2,0,0,0)"}) {
    std::string token = bad, out = "old";
    EXPECT_FALSE(getOperatorString(&token[0], records, out)) << bad;
    EXPECT_EQ(out, "") << bad;
  }
}

TEST(OperatorString, RecordNeedsLabelAndRotationFromTheTenthCharacter) {
  ObjVector<Wyckoff> keep;
  // The label has seven characters and two blanks follow, so the rotation begins exactly at the
  // tenth.
  Wyckoff* w = ReadPointOperation("-3xyz-1  -z,-x,-y");
  ASSERT_NE(w, nullptr);
  keep.add(w);
  EXPECT_STREQ(w->siteSymmetry_, "-3xyz-1");
  // Each row of the matrix is one component of the text: -z puts -1 in column 2 of row 0, -x in
  // column 0 of row 1, -y in column 1 of row 2. Column 3 is the translation.
  EXPECT_EQ(w->position_(0, 2), -1);
  EXPECT_EQ(w->position_(1, 0), -1);
  EXPECT_EQ(w->position_(2, 1), -1);
  EXPECT_EQ(w->position_(0, 3), 0);
  EXPECT_EQ(ReadPointOperation("1 x,y,z"), nullptr);                // no tenth character
  EXPECT_EQ(ReadPointOperation("1        x,y"), nullptr);           // two rows
  EXPECT_EQ(ReadPointOperation("a-fifteen-chars x,y,z"), nullptr);  // label too long for the record
}

TEST_F(Converter, WritesTheLayoutOfTheMagneticTable) {
  WriteInputs(PointOperations() + kGroups, kSites);
  ASSERT_TRUE(ReadMagneticSpg(dir_)) << messages;
  EXPECT_EQ(Output(), kConverted);
  EXPECT_EQ(messages, "");
}

TEST_F(Converter, LoaderReadsWhatItWrote) {
  WriteInputs(PointOperations() + kGroups, kSites);
  // The directory is given with a closing slash here and without one in the other tests; both
  // forms have to work.
  ASSERT_TRUE(ReadMagneticSpg(dir_ + "/")) << messages;
  // The loader looks for the table under the name "mspgr.dat" in the directory that progvar names,
  // so the output is renamed and progvar set before the call.
  ASSERT_EQ(std::rename((dir_ + "/magnetic_table_bns.dat").c_str(), (dir_ + "/mspgr.dat").c_str()), 0);
  progvar = dir_ + "/";
  const bool read = _SpaceGroup::ReadMagneticData();
  ASSERT_TRUE(read);
  // Groups are stored at their number less one: 2.7 is in list 1 and 3.2 in list 2.
  ASSERT_EQ(spaceGroup[1].size(), 1u);
  ASSERT_EQ(spaceGroup[2].size(), 1u);
  const _SpaceGroup& S = *spaceGroup[1][0];
  EXPECT_STREQ(S.name_, "P_S-1");
  EXPECT_STREQ(S.ogName_, "2.4.7 P_2s-1");
  EXPECT_EQ(S.magSerial_, 7);
  EXPECT_EQ(S.ogToBns_(2, 2), 2);
  // Four operators come from the first line and two from the line that continues it after a tab.
  ASSERT_EQ(S.symOp_.size(), 6u);
  const MatrixD& W = *S.symOp_[5];  // x,y+1/2,-z+1/4,+1
  EXPECT_EQ(W(2, 2), -1);
  EXPECT_DOUBLE_EQ(W(1, 3), 0.5);
  EXPECT_DOUBLE_EQ(W(2, 3), 0.25);
  // The last diagonal element carries the sign written after the third component: +1 here, -1 for
  // the primed operator before it.
  EXPECT_EQ(W(3, 3), 1);
  EXPECT_EQ((*S.symOp_[4])(3, 3), -1);
  ASSERT_EQ(S.wyckoff_.size(), 3u);
  EXPECT_EQ(S.wyckoff_[1]->multiplicity_, 2);
  EXPECT_EQ(S.wyckoff_[1]->letter_, 'h');
  EXPECT_DOUBLE_EQ(S.wyckoff_[1]->position_(2, 3), 0.25);
  EXPECT_STREQ(S.wyckoff_[2]->siteSymmetry_, "2/m");
  EXPECT_EQ(spaceGroup[2][0]->symOp_.size(), 2u);
  // The lists are global and would otherwise keep these groups for whatever runs later in the same
  // process.
  for (auto& list : spaceGroup) list.clear();
}

// Groups 143 to 194 take the hexagonal point operations, the others the
// non-hexagonal ones; the label 3z is only in the hexagonal list here.
TEST_F(Converter, GroupNumberChoosesThePointOperations) {
  // The cases lie on both sides of each limit. Where the non-hexagonal list applies, 3z is not
  // found and the conversion has to fail, so the expected result equals the flag.
  const struct {
    int group;
    bool hexagonal;
  } cases[] = {{142, false}, {143, true}, {194, true}, {195, false}};
  for (const auto& c : cases) {
    const std::string n = std::to_string(c.group);
    // The group has no Wyckoff positions, so an empty site table is enough.
    WriteInputs(PointOperations() + "BNS: " + n + ".1 X OG: " + n + ".1.1 X\nOperators (BNS): (3z|0,0,0)\n",
                "");
    messages.clear();
    EXPECT_EQ(ReadMagneticSpg(dir_), c.hexagonal) << c.group << messages;
    // The directory is shared by all cases: after the refusal of group 195 it still holds the
    // output of group 194, so only a success says anything about the file.
    if (c.hexagonal) {
      EXPECT_NE(Output().find("Operators: -y,x-y,z,+1; \n"), std::string::npos) << c.group;
    }
  }
}

TEST_F(Converter, MissingInputIsReportedAndNothingIsWritten) {
  // Only the group table is written, directly, since WriteInputs would create the site table too.
  test_files::WriteFile(dir_ + "/magnetic_table_bns.txt", PointOperations() + kGroups);
  ASSERT_FALSE(ReadMagneticSpg(dir_));
  EXPECT_EQ(messages, "Failed to open (wp_mag_site_symmetries.txt).\n");
  EXPECT_FALSE(OutputExists());
}

// Input the converter cannot turn into a loadable table is refused with the
// file and line, and an earlier output stays as it was.
TEST_F(Converter, BrokenInputKeepsTheEarlierOutput) {
  const std::string points = PointOperations();
  const std::size_t pointLines = std::count(points.begin(), points.end(), '\n');
  // Changes the first occurrence only, in a copy. The searched text must be present, otherwise
  // replace throws std::out_of_range.
  auto replaced = [](std::string s, const std::string& from, const std::string& to) {
    return s.replace(s.find(from), from.size(), to);
  };
  // An empty message marks input that must be accepted. The symbol of 14 characters is such a
  // case, next to the one of 15 that is refused.
  const struct {
    std::string table, sites, message;
  } cases[] = {
      {points + replaced(kGroups, "(2x|1/2,0,0)'", "(2q|1/2,0,0)'"), kSites,
       "magnetic_table_bns.txt, line " + std::to_string(pointLines + 8) +
           ": the operator \"(2q|1/2,0,0)'\" names no point operation of its list, or no translation.\n"},
      {points + kGroups, replaced(kSites, "2/m", "-3m'.mystery-s"), ""},  // 14 characters fit
      {points + kGroups, replaced(kSites, "2/m", "-3m'.mystery-sy"),
       "wp_mag_site_symmetries.txt, line 7: the site-symmetry symbol \"-3m'.mystery-sy\" is longer than the 14 "
       "characters \"mspgr.dat\" holds.\n"},
      {points + kGroups, replaced(kSites, "2a x,y,z 1\n", ""),
       "wp_mag_site_symmetries.txt, line 10: the table ends before the site symmetry of line " +
           std::to_string(pointLines + 19) + " of magnetic_table_bns.txt.\n"},
      {points + replaced(kGroups, "BNS: 3.2 P21' OG: 3.2.8 P21'", "BNS: 3.2 P21'"), kSites,
       "magnetic_table_bns.txt, line " + std::to_string(pointLines + 16) +
           ": a \"BNS: \" line needs six words: \"BNS: 3.2 P21'\".\n"},
      {points + replaced(kGroups, "BNS: 3.2", "BNS: 231.2"), kSites,
       "magnetic_table_bns.txt, line " + std::to_string(pointLines + 16) +
           ": no space-group number from 1 to 230 in \"231.2\".\n"},
      {points.substr(0, points.find("Hexagonal")), kSites,
       "magnetic_table_bns.txt, line 51: the table ends before its hexagonal point operations.\n"},
  };
  for (const auto& c : cases) {
    // Written anew for each case, because the accepted one overwrites it.
    test_files::WriteFile(dir_ + "/magnetic_table_bns.dat", "earlier output\n");
    WriteInputs(c.table, c.sites);
    messages.clear();
    EXPECT_EQ(ReadMagneticSpg(dir_), c.message.empty()) << c.message;
    EXPECT_EQ(messages, c.message);
    if (!c.message.empty()) {
      EXPECT_EQ(Output(), "earlier output\n");
    }
  }
}

// The generator writes mspgr.dat and the two tables it comes from; the
// converter turns the tables into the shipped file, line for line.
TEST_F(Converter, RegeneratesTheShippedMagneticTable) {
  const std::string src = std::string(KORVANE_TEST_FIXTURES) + "magnetic_table/";
  WriteInputs(test_files::ReadFile(src + "magnetic_table_bns.txt"),
              test_files::ReadFile(src + "wp_mag_site_symmetries.txt"));
  // The program gets no argument here and works in the current directory, hence the cd; the next
  // test passes the directory instead. Input comes from /dev/null, so it cannot wait at a
  // terminal.
  const std::string cmd = "cd '" + dir_ + "' && '" + KORVANE_MSPGR_EXE + "' >output.txt 2>&1 </dev/null";
  const int rc = std::system(cmd.c_str());
  // std::system returns a wait status, whose exit code is meaningful only after a normal exit. On
  // failure the program's own output is shown.
  ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << test_files::ReadFile(dir_ + "/output.txt");
  EXPECT_EQ(test_files::ReadFile(dir_ + "/output.txt"), "Wrote magnetic_table_bns.dat\n");
  const std::vector<std::string> got = test_files::Lines(Output());
  const std::vector<std::string> want =
      test_files::Lines(test_files::ReadFile(std::string(KORVANE_DATA_DIR) + "mspgr.dat"));
  // Guards against a reference file that is missing or cut short, with which the loop below would
  // compare little or nothing.
  ASSERT_GT(want.size(), 20000u);
  // Runs to the end of the shorter list and stops at the first difference, instead of reporting
  // thousands of shifted lines; the size check after it finds missing or extra lines.
  for (std::size_t i = 0; i < want.size() && i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "line " << i + 1;
  EXPECT_EQ(got.size(), want.size());
}

TEST_F(Converter, ExecutableReportsFailureByItsStatus) {
  // No input was written, so the directory is empty and the group table is the first file the
  // program fails to open.
  const std::string cmd = "'" + std::string(KORVANE_MSPGR_EXE) + "' '" + dir_ + "' >'" + dir_ + "/output.txt' 2>&1";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 1);
  EXPECT_EQ(test_files::ReadFile(dir_ + "/output.txt"), "Failed to open (magnetic_table_bns.txt).\n");
}

}  // namespace
