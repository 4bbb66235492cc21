// Bad input, one table of cases per reader: every data set, conditions file
// or dialogue answer that used to pass to NaN results, a crash or a silent
// misread is refused with the file, the line and the value; the readings
// that used to be wrong now come out right.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include "base/IO.h"
#include "core/SpaceGroup.h"
#include "mem/MEMData3D.h"
#include "mem/engine/VoxelGrid.h"
#include "mem/input/MEMParam.h"
#include "print_capture.h"
#include "test_files.h"

namespace {

// The tests here hand faulty input to the data set reader, the conditions file reader and the
// dialogue, then check two things: the call reports failure, and the text it produced names the
// fault. Reader messages arrive in this shared buffer, because the fixture points both IO print
// hooks at the capture; the dialogue writes to a stream of its own instead. The fixture supplies
// the space-group tables and a fresh directory, while the grid checks at the end call plain
// functions and need neither. Since the buffer outlives a test, it must be cleared before each
// reading whose text is checked.
std::string& g_printed = print_capture::Text();

// '|' separates the lines of a data set in the tables.
std::string Lines(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '|' ? '\n' : c;
  // The closing newline ends the last line too, so a text with n bars gives n + 1 complete lines
  // and expected line numbers can be counted from the bars.
  return out + "\n";
}

#define P1_HEAD "t|4.0 4.4 4.8 88 95 92|P 1|1 1 8 8 8|"
#define P1_BODY "2|1 0 0 5.0 1.0 0.5|0 1 0 4.0 0.0 2.0|0|0"
#define FOS_HEAD "t|5 5 5 90 90 90|P 1|8 8 8 1 1|1.0 0.1|"

class BadInput : public ::testing::Test {
 protected:
  // Runs once for the whole suite: the tables stay loaded for all its tests, which name groups
  // such as P m m m and F m -3 m.
  static void SetUpTestSuite() {
    IO::Init(KORVANE_EXE);
    _SpaceGroup::LoadSpaceGroupStd();
  }
  void SetUp() override {
    // Ordinary output and errors go to the same buffer, so a test finds a message whichever of the
    // two hooks printed it.
    IO::Printf = print_capture::Capture;
    IO::PrintError = print_capture::Capture;
    g_printed.clear();
    dir_ = test_files::MakeTempDir("korvane_bad_input");
    // A fatal failure in SetUp makes gtest skip the test body. Otherwise an empty directory name
    // would turn the paths into "/data.mem" at the file system root.
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { test_files::RemoveDir(dir_); }

  // Writes the text under the extension that fits the type (types 3 and 4 share .mem) and runs the
  // reader on it. The path stays in path_ because the expected error text is built from it after
  // the call.
  bool ReadDataSet(MEMData3D& d, const std::string& text, int type) {
    path_ = dir_ + (type == 5 ? "/data.fos" : "/data.mem");
    test_files::WriteFile(path_, text);
    d.param_.data_path_ = path_;
    d.param_.type_ = type;
    return d.ReadFobs();
  }

  std::string dir_;
  std::string path_;
};

// One faulty data set and the refusal expected for it. The line counts from 1 in the text after
// the bars are split, and the message is only a part of what is printed, so it may leave out the
// words around it.
struct Refusal {
  const char* what;
  int type;  // 3 "mem", 4 "mem" with two channels, 5 "fos"
  const char* text;
  int line;
  const char* message;
};

TEST_F(BadInput, DataSetsAreRefusedWithLineAndValue) {
  const std::string long_pad(70000, ' ');
  // Has to be a named string that lives as long as the table, because the last case keeps only its
  // c_str() pointer.
  const std::string long_line = "t|4.0 4.4 4.8 88 95 92|P 1|1 1 8 8 8|14.0" + long_pad + "0|" P1_BODY;
  const Refusal cases[] = {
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
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, a message left by the previous case could satisfy the search for this one.
    g_printed.clear();
    MEMData3D d;
    EXPECT_FALSE(ReadDataSet(d, Lines(c.text), c.type));
    const std::string head = "Error in " + path_ + ", line " + std::to_string(c.line) + ": ";
    // Place and message are searched for separately, since some expected messages begin in the
    // middle of the printed sentence.
    EXPECT_NE(g_printed.find(head), std::string::npos) << g_printed;
    EXPECT_NE(g_printed.find(c.message), std::string::npos) << g_printed;
  }
}

// What used to be cut or misread now reads as written.
TEST_F(BadInput, LongLinesAndLeadingZerosReadAsWritten) {
  const std::string pad(150, ' ');
  MEMData3D d;
  // The count 010 must mean ten, and ten reflections follow; read as octal it would be 8 and leave
  // two lines over. The first reflection is spread over more than 300 characters, with its sigma
  // and its seventh number each behind 150 blanks, so a reader that cut the line would lose them.
  const std::string text = P1_HEAD "14.0 0|010|" + pad + "1 0 0 5.0 1.0 1.278048 " + pad + "2|0 1 0 4.0 0.0 2.0|" +
                           "0 0 1 1 0 1|0 0 2 1 0 1|0 0 3 1 0 1|1 1 0 1 0 1|1 2 0 1 0 1|1 3 0 1 0 1|" +
                           "2 1 0 1 0 1|3 1 0 1 0 1|0|0";
  ASSERT_TRUE(ReadDataSet(d, Lines(text), 3)) << g_printed;
  EXPECT_EQ(d.nref1_, 10);
  // The weight is 1 / sigma², here about 0.612, so a sigma cut short after a few digits would
  // show.
  EXPECT_DOUBLE_EQ(d.weight_[0], 1.0 / (1.278048 * 1.278048));
  // The seventh number of the line, behind the second run of blanks.
  EXPECT_EQ(d.adhoc_weight_[0], 2.0);
}

// A device that never ends a line is refused instead of read for ever.
TEST_F(BadInput, DataSetThatNeverEndsALineIsRefused) {
  MEMData3D d;
  d.param_.data_path_ = "/dev/zero";
  d.param_.type_ = 3;
  EXPECT_FALSE(d.ReadFobs());
  EXPECT_NE(g_printed.find("Error in /dev/zero, line 1: the line is longer than 65536 characters"), std::string::npos)
      << g_printed;
}

// ------------------------------------------------------------- conditions

std::string ConditionsFile(const std::string& line10, const std::string& extra = "") {
  // Items -1 to 18; the value of item 10 (lambda, x, multiplicity exponent)
  // stands on line 12.
  return "$PREFERENCES\nx.mem\nx.out\nx.pgrid\nx.fba\nx_eps.raw\n0\n0\n0\n1\n1\n" + line10 + "\n0.05\n1\n1\n0\n1000\n1\n" +
         "1 0 0 0 0 0 0 0\n0\n" + extra;
}

TEST_F(BadInput, ConditionsValuesAreRangeChecked) {
  const struct {
    const char* what;
    std::string text;
    int line;
    const char* message;
  } cases[] = {
      {"lambda NaN", ConditionsFile("nan 0 0"), 12, "The Lagrangian multiplier lambda must be a finite number of 0 or more, not nan."},
      {"lambda infinite", ConditionsFile("inf 0"), 12, "The Lagrangian multiplier lambda must be a finite number of 0 or more, not inf."},
      {"x NaN", ConditionsFile("0.001 nan"), 12, "The weighting parameter x must be a finite number, not nan"},
      {"multiplicity exponent infinite", ConditionsFile("0.001 0 -inf"), 12,
       "The multiplicity exponent must be a finite number, not -inf"},
      {"t NaN", "$PREFERENCES\nx.mem\na\nb\nc\nd\n0\n0\n0\n1\n1\n0.001 0\nnan\n1\n1\n0\n1000\n1\n1 0 0 0 0 0 0 0\n0\n", 13,
       "The coefficient t must be a positive finite number, not nan"},
      {"fractions NaN", "$PREFERENCES\nx.mem\na\nb\nc\nd\n0\n0\n0\n1\n1\n0.001 0\n0.05\n1\n1\n0\n1000\n1\nnan 0\n0\n", 19,
       "The fractions of lambda must be finite"},
      {"fractions all 0", "$PREFERENCES\nx.mem\na\nb\nc\nd\n0\n0\n0\n1\n1\n0.001 0\n0.05\n1\n1\n0\n1000\n1\n0 0 0\n0\n", 19,
       "The fractions of lambda must be finite, not negative, and not all 0"},
      {"algorithm 5", "$PREFERENCES\nx.mem\na\nb\nc\nd\n0\n0\n5\n1\n1\n0.001 0\n0.05\n1\n1\n0\n1000\n1\n1\n0\n", 9,
       "The optimization algorithm must be 0, 1 or 2, not 5"},
      {"start 2", "$PREFERENCES\nx.mem\na\nb\nc\nd\n0\n2\n0\n1\n1\n0.001 0\n0.05\n1\n1\n0\n1000\n1\n1\n0\n", 8,
       "The start densities must be 0 (uniform) or 1 (restart), not 2"},
      {"grid spacing NaN", ConditionsFile("0.001 0", "nan\n"), 21, "The grid spacing must be a positive finite number, not nan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_ + "/x.prf";
    test_files::WriteFile(path, c.text);
    g_printed.clear();
    MEMParam p;
    EXPECT_FALSE(p.ReadConditions(path));
    // The refusal must also be recorded in the object, not only returned.
    EXPECT_TRUE(p.refused_);
    // Here the message must follow the path directly, so head and message are searched for as one
    // string; words after the message are still allowed.
    const std::string head = "Invalid value in line " + std::to_string(c.line) + " of the conditions file:\n" + path + "\n";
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

TEST_F(BadInput, ConditionsFileThatNeverEndsALineIsRefused) {
  const std::string path = dir_ + "/x.prf";
  // The second line has 70000 characters and no newline, so it must be refused for its length
  // before an end of line is found.
  test_files::WriteFile(path, "$PREFERENCES\n" + std::string(70000, 'x'));
  MEMParam p;
  EXPECT_FALSE(p.ReadConditions(path));
  EXPECT_NE(g_printed.find("Invalid line 2 of the conditions file:\n" + path + "\nThe line is longer than 65536"),
            std::string::npos)
      << g_printed;
}

// The dialogue through a pipe: what it printed, and its result.
std::string Dialogue(MEMParam& p, const std::string& name, const std::string& answers, bool& ok) {
  int fds[2];
  EXPECT_EQ(0, pipe(fds));
  // The answers are written from a second thread because a pipe holds a limited amount: with 70000
  // characters, writing them all before the dialogue starts reading could block for ever.
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < answers.size()) {
      const ssize_t n = write(fds[1], answers.data() + done, answers.size() - done);
      if (n <= 0) break;
      // write() may take only part of the data, so the loop carries on from the bytes already
      // accepted.
      done += static_cast<std::size_t>(n);
    }
    // Closing the write end gives the dialogue an end of file after the last answer; with it open,
    // a further question would wait for ever.
    close(fds[1]);
  });
  FILE* in = fdopen(fds[0], "r");
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  ok = p.InputConditions(name.c_str(), in, out);
  std::fclose(in);  // a writer blocked on a full pipe gets EPIPE and ends
  // The thread uses fds and answers by reference, so it must end before this function returns.
  // Joining before the read end is closed could hang on a writer that still waits for room.
  writer.join();
  // The buffer and size of open_memstream are only up to date after a flush or close, so the
  // stream is closed before the string is built. The buffer then belongs to the caller, who frees
  // it.
  std::fclose(out);
  std::string s(text, size);
  std::free(text);
  return s;
}

TEST_F(BadInput, DialogueAnswersAreRangeChecked) {
  // Each list of answers stops at the one to be refused. As running out of input might also end
  // the dialogue, the message is checked and not just the result.
  const struct {
    const char* what;
    std::string answers;  // from the type question of a "mem" data set on
    const char* message;
  } cases[] = {
      {"algorithm 9", "0\n0\n9\n", "Invalid answer: The optimization algorithm must be 0, 1 or 2, not 9."},
      {"lambda NaN", "0\n0\n0\n0\nnan\n", "Invalid answer: The Lagrangian multiplier lambda must be a finite number"},
      {"E infinite", "0\n0\n0\n1\n0\n0.05\ninf\n", "Invalid answer: The coefficient E must be a positive finite number, not inf."},
      {"type 2", "2\n", "The type of the MEM data set file must be 0 or 1, not 2."},
      {"answer that never ends", std::string(70000, '1'), "An answer is longer than 65536 characters."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MEMParam p;
    // Starts as true, so that the false below can only come from the dialogue.
    bool ok = true;
    // A write to a pipe without a reader raises SIGPIPE, which by default kills the whole test
    // program. Ignored, it becomes a failed write that ends the writer's loop. The setting holds
    // for the rest of the process.
    signal(SIGPIPE, SIG_IGN);
    const std::string text = Dialogue(p, dir_ + "/x.mem", c.answers, ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(p.refused_);
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }
}

TEST_F(BadInput, FirstQuestionOffersOnlyFormatsWithAReader) {
  const std::string q = option_text[0];
  for (const char* offered : {"*.fos", "*.mem", "*.mep", "*.prf"}) EXPECT_NE(q.find(offered), std::string::npos) << offered;
  for (const char* without : {"*.hkl", "*.alb"}) EXPECT_EQ(q.find(without), std::string::npos) << without;
}

// ------------------------------------------------------------------ grids

double MachineBytes() {
  // Total physical memory, not what is free at the moment. Both factors become double before the
  // product, so it cannot overflow an integer.
  return static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGE_SIZE));
}

// Divisions are bounded before they are multiplied: no product wraps.
TEST(GridBounds, PointCountNeverWraps) {
  // The expected value -1 stands for a refused grid. The second and third rows lie on either side
  // of the int limit: 65536 x 32767 = 2147418112 still fits, while one more layer gives
  // 2147483648, one above the largest int.
  const struct {
    int grid[3];
    long long points;
  } cases[] = {
      {{8, 8, 8}, 512},
      {{65536, 32767, 1}, 65536LL * 32767},
      {{65536, 32768, 1}, -1},         // 2^31: beyond int
      {{65536, 65536, 65536}, -1},     // 2^48
      {{65537, 1, 1}, -1},             // a division beyond the bound
      {{2097152, 2097152, 2097152}, -1},  // 2^63: wrapped negative before
      {{0, 8, 8}, -1},
      {{-8, 8, 8}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(GridPointCount(c.grid), c.points) << c.grid[0] << " " << c.grid[1];
}

// A grid that passes every check but not into memory is refused with what
// it needs, before any allocation.
TEST(GridBounds, MemoryNeedIsStated) {
  const int small[3] = {8, 8, 8};
  EXPECT_EQ(GridMemoryProblem(small, 1), "");
  // The last division is 1023 because 1024 would give exactly 2^31 points and fail the point
  // count; this grid stays just below that, so only memory can rule it out.
  const int huge[3] = {2048, 1024, 1023};  // 2.1e9 points, about 77 GB
  const double need = GridMemoryBytes(huge, 1);
  EXPECT_GT(need, 7.5e10);
  const std::string problem = GridMemoryProblem(huge, 1);
  // The right answer depends on the machine running the test: a refusal where the need exceeds its
  // physical memory, an empty string where it does not.
  if (need > MachineBytes()) {
    EXPECT_NE(problem.find("The grid (2048 X 1024 X 1023) does not fit into memory:\n  it needs at least "),
              std::string::npos)
        << problem;
  } else {
    EXPECT_EQ(problem, "");
  }
}

}  // namespace
