// Whole runs of the example data sets and the files they leave: the report
// against its golden copy, the feedback, histogram and densities files, a
// restart from a converged run, a run with prior densities, and a restart
// file that does not fit the run.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "result_data.h"
#include "program_run.h"

namespace {

using namespace result_test;

const std::string kExamples = std::string(KORVANE_SOURCE_DIR) + "/examples/";
const std::string kGolden = std::string(KORVANE_TEST_FIXTURES) + "results/";

// The text of a conditions file with the value of the item that follows the
// comment line `question` replaced.
std::string SetItem(std::string prf, const std::string& question, const std::string& value) {
  std::size_t at = prf.find(question);
  EXPECT_NE(at, std::string::npos) << question;
  if (at == std::string::npos) return prf;
  // Skip the item's comment lines; the first other line is its value.
  for (;;) {
    at = prf.find('\n', at) + 1;
    if (prf[at] != '#') break;
  }
  const std::size_t end = prf.find('\n', at);
  return prf.replace(at, end - at, value);
}

class ExampleRun {
 public:
  explicit ExampleRun(const std::string& name) : name_(name) {
    for (const char* ext : {".mem", ".prf"})
      WriteFile(File(ext), ReadFile(kExamples + name + "/" + name + ext));
  }

  std::string File(const std::string& suffix) const { return dir_.Path(name_ + suffix); }
  std::string Dir() const { return dir_.Path(""); }

  void Set(const std::string& question, const std::string& value) {
    WriteFile(File(".prf"), SetItem(ReadFile(File(".prf")), question, value));
  }

  // Runs korvane on the conditions file as a user without a keyboard would,
  // on `threads` threads; returns the exit status, the standard output in out_.
  int Run(int threads = 2) {
    return program_run::Korvane(Dir(), "'" + File(".prf") + "'", out_, "</dev/null", name_ + ".stdout", "C",
                                threads);
  }

  std::string Report() const { return ReadFile(File(".out")); }
  const std::string& Stdout() const { return out_; }

 private:
  std::string name_;
  ScratchDir dir_;
  std::string out_;
};

// The number after `label` on the report line that starts with it.
double ValueAfter(const std::string& report, const std::string& label) {
  const std::size_t at = report.find(label);
  EXPECT_NE(at, std::string::npos) << label;
  if (at == std::string::npos) return NAN;
  return std::strtod(report.c_str() + at + label.size(), nullptr);
}

// The values before the analysis and at its end.
double Constr0(const std::string& r) {
  return ValueAfter(r.substr(r.find("higher order constraints")), "  CONSTR =");
}
double ConstrEnd(const std::string& r) { return ValueAfter(r.substr(r.find("End of MEM analysis")), "  CONSTR ="); }
int Cycles(const std::string& r) { return static_cast<int>(ValueAfter(r, "  Number of cycles =")); }

// ----------------------------------------------------------- golden report

// Lines that differ from run to run: the build date and the elapsed times.
// Paths name the scratch directory, which is replaced by "<DIR>/".
std::vector<std::string> Masked(const std::string& text, const std::string& dir) {
  std::string t = text;
  for (std::size_t at; (at = t.find(dir)) != std::string::npos;) t.replace(at, dir.size(), "<DIR>/");
  std::vector<std::string> lines = Lines(t);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(" Build date: ", 0) == 0) lines[i] = " Build date: <DATE>";
    if (lines[i] == "  Elapsed times:")
      for (std::size_t j = i + 1; j < i + 5 && j < lines.size(); ++j) lines[j] = "<TIME>";
  }
  return lines;
}

// The fields of a line: each run of non-blank characters with the column
// after its last character (the fields are right-aligned).
std::vector<std::pair<std::string, std::size_t>> Fields(const std::string& line) {
  std::vector<std::pair<std::string, std::size_t>> out;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    out.emplace_back(line.substr(start, i - start), i);
  }
  return out;
}

// The token with every digit replaced by '9'.
std::string Shape(std::string t) {
  for (char& c : t)
    if (c >= '0' && c <= '9') c = '9';
  return t;
}

// Digits of the mantissa without its leading zeros.
int SignificantDigits(const std::string& t) {
  int n = 0;
  bool leading = true;
  for (char c : t) {
    if (c == 'e' || c == 'E') break;
    if (c < '0' || c > '9') continue;
    if (leading && c == '0') continue;
    leading = false;
    ++n;
  }
  return n;
}

// Two report lines agree when they have the same length, their fields end
// in the same columns (so every width and layout holds), the texts agree and
// the numbers agree within what runs on other processors may change: a run
// is not bit-reproducible, and the last bits grow over a hundred cycles to
// about 1e-4 of the values, more for the structure factors that are 0.
bool SameLine(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (a.size() != b.size()) return false;
  const auto fa = Fields(a), fb = Fields(b);
  if (fa.size() != fb.size()) return false;
  for (std::size_t i = 0; i < fa.size(); ++i) {
    if (fa[i].second != fb[i].second) return false;
    const std::string& ta = fa[i].first;
    const std::string& tb = fb[i].first;
    if (ta == tb) continue;
    char* enda;
    char* endb;
    const double x = std::strtod(ta.c_str(), &enda), y = std::strtod(tb.c_str(), &endb);
    if (*enda != '\0' || *endb != '\0' || enda == ta.c_str() || endb == tb.c_str()) return false;
    if (std::fabs(x - y) > 5e-3 + 2e-3 * std::fmax(std::fabs(x), std::fabs(y))) return false;
    // The same number of digits in the same places, so a changed precision
    // shows; only the 5-digit %g fields drop trailing zeros.
    if (Shape(ta) != Shape(tb) && (SignificantDigits(ta) > 5 || SignificantDigits(tb) > 5)) return false;
  }
  return true;
}

TEST(ExampleRuns, SiliconLeavesTheFourFilesAndTheGoldenReport) {
  ExampleRun run("silicon");
  ASSERT_EQ(0, run.Run()) << run.Stdout();
  const std::vector<std::string> got = Masked(run.Report(), run.Dir());
  if (std::getenv("KORVANE_UPDATE_GOLDEN") != nullptr) {
    std::ofstream f(kGolden + "silicon.out");
    for (const std::string& line : got) f << line << '\n';
  }
  const std::vector<std::string> want = Lines(ReadFile(kGolden + "silicon.out"));
  ASSERT_FALSE(want.empty());
  for (std::size_t i = 0; i < want.size() && i < got.size(); ++i)
    EXPECT_TRUE(SameLine(want[i], got[i])) << "line " << i + 1 << "\nwant: " << want[i] << "\n got: " << got[i];
  EXPECT_EQ(got.size(), want.size());

  // Feedback: every reflection (the default setting 1), 47 singles.
  const std::vector<std::string> fba = Lines(ReadFile(run.File(".fba")));
  ASSERT_EQ(fba.size(), 2u + 47u + 1u);
  EXPECT_EQ(fba[0], "$FB-MEM-DATA");
  EXPECT_EQ(fba[1], "47");
  EXPECT_EQ(fba.back(), "");
  EXPECT_EQ(fba[2].substr(0, 15), "    1    1    1");

  // The histogram counts every single reflection once.
  int count = 0;
  for (const std::string& line : Lines(ReadFile(run.File("_eps.raw")))) {
    const std::size_t comma = line.find(", ");
    ASSERT_NE(comma, std::string::npos) << line;
    count += std::atoi(line.c_str() + comma + 2);
  }
  EXPECT_EQ(count, 47);

  // Densities: 192 operators, so a symmetry block and an index per voxel.
  const std::string b = ReadFile(run.File(".pgrid"));
  const double nasym = ValueAfter(run.Report(), "Number of voxels in the asymmetric unit =");
  EXPECT_EQ(b.size(), 152u + 12u + 48u * 192u + 12u + 8u * static_cast<std::size_t>(nasym));
}

// ------------------------------------------------ restart, prior, refusal

TEST(ExampleRuns, RestartAndPriorFromAConvergedRun) {
  ExampleRun run("p1-two-atoms");
  ASSERT_EQ(0, run.Run()) << run.Stdout();
  const std::string first = run.Report();
  ASSERT_NE(first.find("      The constraints have been satisfied.\n"), std::string::npos) << first;
  const double converged = ConstrEnd(first);
  EXPECT_GT(Constr0(first), 1.5);  // flat densities fit the data badly
  EXPECT_GT(Cycles(first), 5);

  // A restart begins where the run ended and has nothing left to do.
  const std::string pgrid = ReadFile(run.File(".pgrid"));
  run.Set("# From which densities will you start?", "1");
  ASSERT_EQ(0, run.Run()) << run.Stdout();
  const std::string again = run.Report();
  EXPECT_NE(again.find("  Calculation was restarted from densities recorded in a file.\n"), std::string::npos);
  EXPECT_NEAR(Constr0(again), converged, 1e-3);
  EXPECT_LE(Cycles(again), 1);
  EXPECT_NE(again.find("      The constraints have been satisfied.\n"), std::string::npos);
  EXPECT_EQ(run.Stdout().find("Press Enter key"), std::string::npos) << run.Stdout();

  // The converged densities as the prior: the run starts from them, so its
  // first structure factors (by FFT for this data set) already fit, and the
  // report says where it started.
  WriteFile(run.File("_prior.pgrid"), pgrid);
  run.Set("# From which densities will you start?", "0");
  run.Set("# Which prior densities will you use?", "1");
  ASSERT_EQ(0, run.Run()) << run.Stdout();
  const std::string prior = run.Report();
  EXPECT_NE(prior.find("  Calculation was started from the prior densities.\n"), std::string::npos) << prior;
  EXPECT_NEAR(Constr0(prior), converged, 1e-3);
  EXPECT_NE(prior.find("      The constraints have been satisfied.\n"), std::string::npos);
  EXPECT_EQ(run.Stdout().find("Press Enter key"), std::string::npos) << run.Stdout();

  // A prior that cannot be read leaves the run at uniform densities, and
  // the report says so.
  std::remove(run.File("_prior.pgrid").c_str());
  ASSERT_EQ(0, run.Run()) << run.Stdout();
  EXPECT_NE(run.Stdout().find("Flat prior will be used.\n"), std::string::npos) << run.Stdout();
  EXPECT_NE(run.Report().find("  Calculation was started from uniform densities.\n"), std::string::npos);
  EXPECT_GT(Constr0(run.Report()), 1.5);
}

// A restart file of another data set: refused with both grids named, and the
// run starts from flat densities and still converges.
TEST(ExampleRuns, RestartFileOfAnotherGridIsRefused) {
  ExampleRun run("p1-two-atoms");
  std::string other(152 + 4 * 512, '\0');
  const std::int32_t head[8] = {1, 0, 1, 3, 8, 8, 8, 512};
  PutI32(other, 0, 3);
  for (int i = 0; i < 8; ++i) PutI32(other, 96 + 4 * i, head[i]);
  WriteFile(run.File(".pgrid"), other);
  run.Set("# From which densities will you start?", "1");
  ASSERT_EQ(0, run.Run()) << run.Stdout();
  const std::string& out = run.Stdout();
  EXPECT_NE(out.find("Error! Number of voxels are inconsistent.\n"
                     "MEM input file: 24 x 24 x 24, (NASYM=13824): ("),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Voxel data file: 8 x 8 x 8, (NASYM=512): (" + run.File(".pgrid") + ")\n"
                     "The calculation will be started from flat densities.\n"
                     "Press Enter key to continue.\n"),
            std::string::npos)
      << out;
  const std::string report = run.Report();
  EXPECT_NE(report.find("  Calculation was started from uniform densities.\n"), std::string::npos);
  EXPECT_GT(Constr0(report), 1.5);
  EXPECT_NE(report.find("      The constraints have been satisfied.\n"), std::string::npos);
}

// ----------------------------------------------------------- reproducibility

// The same input on the same number of threads gives the same bits in every
// run, for every algorithm, by the FFT (p1-two-atoms) and by direct summation
// (silicon): sums over threads are added in a fixed order, and the first
// run keeps the transform plans it measured, which the second run reuses.
// The first run says, before the silence of measuring, that it measures;
// the second run, and a run by direct summation, say nothing of plans. The
// reports differ only in the times.
TEST(ExampleRuns, RepeatedRunsLeaveIdenticalFiles) {
  const char* const results[] = {".pgrid", ".fba", "_eps.raw"};
  for (const std::pair<const char*, int>& example : {std::make_pair("p1-two-atoms", 1), std::make_pair("silicon", 0)})
    for (const char* algorithm : {"0", "1", "2", "3"}) {
      const char* const name = example.first;
      SCOPED_TRACE(std::string(name) + ", algorithm " + algorithm);
      ExampleRun run(name);
      run.Set("# Optimization algorithm.", algorithm);
      std::vector<std::string> first;
      ASSERT_EQ(0, run.Run(3)) << run.Stdout();
      for (const char* suffix : results) first.push_back(ReadFile(run.File(suffix)));
      const std::vector<std::string> report = Masked(run.Report(), run.Dir());
      const std::string out = run.Stdout();
      EXPECT_EQ(example.second, program_run::MeasuringLines(out)) << out;
      // Said as soon as the transform is chosen, before anything else.
      if (example.second == 1) {
        EXPECT_NE(std::string::npos, out.find("Use FFT routine.\nMeasuring the FFT plans")) << out;
      }
      ASSERT_EQ(0, run.Run(3)) << run.Stdout();
      for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_FALSE(first[i].empty()) << results[i];
        EXPECT_TRUE(first[i] == ReadFile(run.File(results[i]))) << results[i] << " differs between the runs";
      }
      EXPECT_EQ(report, Masked(run.Report(), run.Dir()));
      EXPECT_EQ(0, program_run::MeasuringLines(run.Stdout())) << run.Stdout();
      EXPECT_EQ(Masked(program_run::WithoutMeasuringLine(out), run.Dir()), Masked(run.Stdout(), run.Dir()));
    }
}

// Without thread settings the program chooses its own spin count (and starts
// itself again for it) and fits the thread count to the run: the small
// example then runs on one thread and leaves the files of a one-thread run.
TEST(ExampleRuns, RunWithoutThreadSettingsFitsTheThreadCount) {
  ExampleRun run("p1-two-atoms");
  ASSERT_EQ(0, run.Run(1)) << run.Stdout();
  const std::string densities = ReadFile(run.File(".pgrid"));
  const std::vector<std::string> report = Masked(run.Report(), run.Dir());
  // The same kept plans as the first run.
  const std::string cmd = "cd '" + run.Dir() + "' && env -u OMP_NUM_THREADS -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT LC_ALL=C " +
                          "XDG_CACHE_HOME='" + program_run::CacheFolder(run.Dir()) + "' '" + std::string(KORVANE_EXE) +
                          "' p1-two-atoms.prf </dev/null >default.txt 2>&1";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << ReadFile(run.Dir() + "default.txt");
  EXPECT_TRUE(densities == ReadFile(run.File(".pgrid")));
  EXPECT_EQ(report, Masked(run.Report(), run.Dir()));
}

}  // namespace
