// The Python reader of densities files that the user documentation gives
// (docs/read_pgrid.py) on files written by korvane runs of the examples: its
// header values against the report, its sum of the densities over the cell
// against F000, and its density at a point against the record that this test
// finds in the file by the documented layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/IO.h"
#include "example_run.h"
#include "program_run.h"
#include "test_files.h"

namespace {

using test_files::ReadFile;

const char kPython[] = "/usr/bin/python3";

// Little-endian int32 and float32 at a byte offset.
std::int32_t Int32At(const std::string& b, size_t at) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}
float FloatAt(const std::string& b, size_t at) {
  const std::int32_t bits = Int32At(b, at);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The first density of the voxel at grid point (x, y, z), found by the layout
// of the documentation: 152 header bytes; with the symmetry flag a block of
// 12 + 48 nsym + 12 bytes and records "index, densities" with index
// (Nx + 1)((Ny + 1) z + y) + x; without it every grid point, x fastest.
// NaN when the point is not stored.
float StoredDensity(const std::string& file, int x, int y, int z) {
  const int flag = Int32At(file, 100), sets = Int32At(file, 104);
  const int nx = Int32At(file, 112), ny = Int32At(file, 116), nasym = Int32At(file, 124);
  if (flag == 0) return FloatAt(file, 152 + 4 * static_cast<size_t>(sets) * (x + nx * (y + ny * z)));
  const size_t records = 152 + 12 + 48 * static_cast<size_t>(Int32At(file, 152)) + 12;
  const std::int32_t want = (nx + 1) * ((ny + 1) * z + y) + x;
  const size_t width = 4 * (1 + static_cast<size_t>(sets));
  for (int k = 0; k < nasym; ++k) {
    if (Int32At(file, records + k * width) == want) return FloatAt(file, records + k * width + 4);
  }
  return std::nanf("");
}

// The value after "<label>: " in the reader's output.
std::string Field(const std::string& out, const std::string& label) {
  const size_t at = out.find(label + ": ");
  if (at == std::string::npos) return "";
  const size_t begin = at + label.size() + 2;
  return out.substr(begin, out.find('\n', begin) - begin);
}

// A number from the report line that holds `label`, the first after it.
double ReportNumber(const std::string& report, const std::string& label) {
  const size_t at = report.find(label);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(report.c_str() + at + label.size(), nullptr);
}

struct Point {
  int grid[3];           // the grid point
  const char* fraction;  // the same point, fractional, as given to the reader
};

struct Case {
  const char* example;
  int grid;      // Nx = Ny = Nz
  double f000;   // electrons in the cell
  Point points[2];
};

// Test names and failure messages name the example, never the bytes of the case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.example; }

// A scratch folder for a run and the reader; the tests skip without Python.
class PgridScratch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!IO::FileExists(kPython)) GTEST_SKIP() << kPython << " is not installed";
    dir_ = test_files::MakeTempDir("korvane_pgrid");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { test_files::RemoveDir(dir_); }
  std::string dir_;
};

class DensitiesReader : public PgridScratch, public ::testing::WithParamInterface<Case> {};
class DensitiesFilePage : public PgridScratch {};

TEST_P(DensitiesReader, AgreesWithTheReportAndTheFile) {
  const Case& c = GetParam();
  const std::string prf = example_run::WriteShortRun(dir_, c.example, 20);
  ASSERT_FALSE(prf.empty());
  std::string out;
  ASSERT_EQ(0, program_run::Korvane(dir_, "'" + prf + "'", out)) << out;
  const std::string base = dir_ + "/" + c.example;
  const std::string report = ReadFile(base + ".out");
  const std::string file = ReadFile(base + ".pgrid");
  ASSERT_GE(file.size(), 152u);

  const std::string cmd = std::string(kPython) + " '" + KORVANE_SOURCE_DIR + "/docs/read_pgrid.py' '" + base +
                          ".pgrid' " + c.points[0].fraction + " " + c.points[1].fraction + " >'" + dir_ + "/reader.txt' 2>&1";
  ASSERT_EQ(0, std::system(cmd.c_str())) << ReadFile(dir_ + "/reader.txt");
  const std::string got = ReadFile(dir_ + "/reader.txt");

  const std::string n = std::to_string(c.grid);
  EXPECT_EQ(Field(got, "grid"), n + " " + n + " " + n) << got;
  EXPECT_EQ(std::stoi(Field(got, "voxels stored (NASYM)")),
            static_cast<int>(ReportNumber(report, "Number of voxels in the asymmetric unit =")))
      << got;
  std::istringstream cell(Field(got, "cell"));
  for (const char* label : {" a =", " b =", " c =", "alpha =", "beta =", "gamma ="}) {
    double v = 0;
    cell >> v;
    EXPECT_NEAR(v, ReportNumber(report, label), 1e-5) << label << "\n" << got;
  }
  // The densities are normalised to F000 over the cell; the file holds them
  // in single precision.
  EXPECT_NEAR(std::stod(Field(got, "F000 from the densities")), c.f000, 1e-5 * c.f000) << got;

  for (const Point& p : c.points) {
    SCOPED_TRACE(p.fraction);
    const float stored = StoredDensity(file, p.grid[0], p.grid[1], p.grid[2]);
    ASSERT_FALSE(std::isnan(stored));
    const std::string value = Field(got, std::string("density at ") + p.fraction);
    ASSERT_FALSE(value.empty()) << got;
    EXPECT_FLOAT_EQ(std::stof(value), stored) << got;
  }
}

// Silicon: Fd-3m with 192 operators, a symmetry block and voxel indices; the
// atom at 1/8 1/8 1/8 is grid point 8 8 8, the bond midpoint the origin. The
// P1 example: no symmetry block, every grid point stored; its first atom lies
// at 1/4 1/4 1/4.
INSTANTIATE_TEST_SUITE_P(Examples, DensitiesReader,
                         ::testing::Values(Case{"silicon", 64, 112.0, {{{8, 8, 8}, "0.125 0.125 0.125"}, {{0, 0, 0}, "0 0 0"}}},
                                           Case{"p1-two-atoms", 24, 14.0,
                                                {{{6, 6, 6}, "0.25 0.25 0.25"}, {{12, 18, 6}, "0.5 0.75 0.25"}}}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.example;
                           for (char& ch : name) ch = ch == '-' ? '_' : ch;
                           return name;
                         });

// The Python code of docs/densities-file.md: every block but the last (the
// example) stands word for word in docs/read_pgrid.py, and the blocks, run
// as they stand on a densities file of the silicon example, print the
// densities at the bond midpoint (grid point 0 0 0) and at the atom (8 8 8)
// as one-element tuples.
TEST_F(DensitiesFilePage, PythonSnippetReadsTheSiliconFile) {
  const std::string& dir = dir_;
  const std::string prf = example_run::WriteShortRun(dir, "silicon", 20);
  ASSERT_FALSE(prf.empty());
  std::string out;
  ASSERT_EQ(0, program_run::Korvane(dir, "'" + prf + "'", out)) << out;

  const std::string page = ReadFile(std::string(KORVANE_SOURCE_DIR) + "/docs/densities-file.md");
  const std::string script = ReadFile(std::string(KORVANE_SOURCE_DIR) + "/docs/read_pgrid.py");
  std::vector<std::string> blocks;
  for (size_t at = page.find("```python\n"); at != std::string::npos; at = page.find("```python\n", at)) {
    at += 10;
    blocks.push_back(page.substr(at, page.find("```", at) - at));
  }
  ASSERT_GE(blocks.size(), 2u);
  std::string code;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i + 1 < blocks.size()) {
      EXPECT_NE(script.find(blocks[i]), std::string::npos) << "not in read_pgrid.py:\n" << blocks[i];
    }
    code += blocks[i];
  }
  const std::string shown = "'examples/silicon/silicon.pgrid'";
  ASSERT_NE(code.find(shown), std::string::npos);
  code.replace(code.find(shown), shown.size(), "'" + dir + "/silicon.pgrid'");
  test_files::WriteFile(dir + "/snippet.py", code);
  ASSERT_EQ(0, std::system((std::string(kPython) + " '" + dir + "/snippet.py' >'" + dir + "/snippet.txt' 2>&1").c_str()))
      << ReadFile(dir + "/snippet.txt");
  const std::string got = ReadFile(dir + "/snippet.txt");
  double midpoint = 0, atom = 0;
  ASSERT_EQ(2, std::sscanf(got.c_str(), "(%lf,) (%lf,)", &midpoint, &atom)) << got;
  const std::string file = ReadFile(dir + "/silicon.pgrid");
  EXPECT_EQ(static_cast<float>(midpoint), StoredDensity(file, 0, 0, 0)) << got;
  EXPECT_EQ(static_cast<float>(atom), StoredDensity(file, 8, 8, 8)) << got;
}

}  // namespace
