// The sizes of the result files as they are counted before the analysis,
// from the data set alone, against the files the built program then
// writes: the densities and the feedback file to the byte, the report and
// the histogram at most their counted sizes (and the report not far below
// them).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "mem/MEMData3D.h"
#include "mem/MEMParam.h"
#include "mem/results/ResultFilesCheck.h"
#include "print_capture.h"
#include "program_run.h"
#include "reader_fixture.h"
#include "test_files.h"

namespace {

using test_files::ReadFile;
using test_files::WriteFile;

// An example run for a few cycles: a data set with its conditions (the
// feedback setting given), or an "alb" file.
struct SizeCase {
  const char* name;
  const char* data;        // relative to the sources; with `prf`, or an "alb" file
  const char* prf;         // the conditions, or null for an "alb" file
  int feedback;            // with conditions
  const char* what;        // what the case covers
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

const SizeCase kCases[] = {
    {"Silicon", "examples/silicon/silicon.mem", "examples/silicon/silicon.prf", 1,
     "192 operators: symmetry block and voxel indices, one channel"},
    {"P1", "examples/p1-two-atoms/p1-two-atoms.mem", "examples/p1-two-atoms/p1-two-atoms.prf", 1,
     "one operator: no symmetry block, no indices"},
    {"TwoChannels", "docs/examples/cscl-type-neutron.mem", "docs/examples/cscl-type-neutron.prf", 1,
     "a negative channel: two values per voxel"},
    {"GroupsFeedback0", "docs/examples/cscl-type.mem", "docs/examples/cscl-type.prf", 0,
     "a group and unobserved reflections; feedback of the singles"},
    {"GroupsFeedback1", "docs/examples/cscl-type.mem", "docs/examples/cscl-type.prf", 1,
     "feedback of every reflection"},
    {"GroupsFeedback2", "docs/examples/cscl-type.mem", "docs/examples/cscl-type.prf", 2, "no feedback file"},
    {"Sucrose", "examples/sucrose/sucrose.fcf", "examples/sucrose/sucrose.prf", 1,
     "a real data set with unobserved reflections, a large report"},
    {"PattersonAlb", "examples/nacl/nacl.alb", nullptr, 0,
     "the Patterson completion: leading reflections and appended ones"},
};

class ResultFileSizes : public ReaderTest, public ::testing::WithParamInterface<SizeCase> {
 protected:
  // Copies the case's input into the scratch folder, three cycles at most;
  // the file to run.
  std::string Input(const SizeCase& c) {
    const std::string src = std::string(KORVANE_SOURCE_DIR) + "/";
    const std::string data = c.data;
    const std::string copy = dir_ + data.substr(data.rfind('/'));
    if (c.prf == nullptr) {
      // The "alb" file's data set lies beside it; its item 11 is the
      // cycle limit.
      std::string alb = ReadFile(src + data);
      const std::string limit = "# 11: maximum number of cycles\n";
      const std::size_t at = alb.find(limit);
      if (at == std::string::npos) return "";
      alb.replace(at + limit.size(), alb.find('\n', at + limit.size()) - (at + limit.size()), "3");
      WriteFile(copy, alb);
      const std::string folder = data.substr(0, data.rfind('/') + 1);
      WriteFile(dir_ + "/NaCl.fcf", ReadFile(src + folder + "NaCl.fcf"));
      return copy;
    }
    WriteFile(copy, ReadFile(src + data));
    MEMParam p;
    if (!p.ReadConditions(src + c.prf)) return "";
    p.data_path_ = copy;
    p.max_cycles_ = 3;
    p.feedback_ = c.feedback;
    if (!p.WriteConditions()) return "";
    return p.prf_path_;
  }
};

long long SizeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

TEST_P(ResultFileSizes, CountedBeforeTheRunAsWritten) {
  const SizeCase& c = GetParam();
  SCOPED_TRACE(c.what);
  const std::string input = Input(c);
  ASSERT_FALSE(input.empty());

  // What the program knows once the data set has been read.
  MEMData3D d;
  if (c.prf == nullptr) {
    d.param_.alb_path_ = input;
    ASSERT_TRUE(d.ReadAlb(input)) << print_capture::Text();
  } else {
    ASSERT_TRUE(d.param_.ReadConditions(input));
  }
  ASSERT_TRUE(d.ReadFobs()) << print_capture::Text();
  const std::vector<PlannedFile> planned = PlannedResultFiles(d);

  std::string out;
  ASSERT_EQ(0, program_run::Korvane(dir_, "'" + input + "'", out)) << out;
  ASSERT_EQ(planned.size(), c.prf != nullptr && c.feedback == 2 ? 3u : 4u);
  EXPECT_EQ(planned[0].path, d.param_.out_path_);
  const long long report = SizeOf(planned[0].path);
  // The report at the most it takes, but not far beyond: a tenth for the
  // fields of its tables that may print wider, half a kilobyte for its first
  // sections.
  EXPECT_TRUE(planned[0].most);
  EXPECT_GE(static_cast<long long>(planned[0].bytes), report);
  EXPECT_LE(static_cast<long long>(planned[0].bytes), report + report / 10 + 1024);
  // The histogram at the most it takes for residuals within 100 standard
  // deviations.
  EXPECT_EQ(planned[1].path, d.param_.eps_path_);
  EXPECT_TRUE(planned[1].most);
  EXPECT_GE(static_cast<long long>(planned[1].bytes), SizeOf(planned[1].path));
  EXPECT_GE(SizeOf(planned[1].path), 0);
  EXPECT_FALSE(planned[2].most);
  // A restart's densities are counted as kept: none of these restarts.
  EXPECT_FALSE(planned[2].keeps_old);
  EXPECT_EQ(planned[2].path, d.param_.pgrid_path_);
  EXPECT_EQ(static_cast<long long>(planned[2].bytes), SizeOf(planned[2].path));
  if (planned.size() == 4) {
    EXPECT_EQ(planned[3].path, d.param_.fba_path_);
    EXPECT_EQ(static_cast<long long>(planned[3].bytes), SizeOf(planned[3].path));
  } else {
    EXPECT_EQ(SizeOf(d.param_.fba_path_), -1);
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, ResultFileSizes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

}  // namespace
