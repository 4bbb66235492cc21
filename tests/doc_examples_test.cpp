// The data sets and conditions files that the user documentation shows
// (docs/examples/): the pages quote them verbatim, and korvane reads each
// one, with the counts the pages state, and fits it to convergence.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "example_run.h"
#include "mem/input/MEMParam.h"
#include "program_run.h"
#include "test_files.h"

namespace {

using test_files::ReadFile;

const std::string kDocs = std::string(KORVANE_SOURCE_DIR) + "/docs/";

struct Case {
  const char* data;   // in docs/examples/
  const char* prf;    // its conditions file there
  const char* page;   // the page that quotes the data set
  int type;           // the data-set type the conditions file gives
  const char* counts; // the report's reflection counts
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.data; }

class DocExample : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    dir_ = test_files::MakeTempDir("korvane_docs");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { test_files::RemoveDir(dir_); }
  std::string dir_;
};

TEST_P(DocExample, IsQuotedAndConverges) {
  const Case& c = GetParam();
  const std::string data = kDocs + "examples/" + c.data;
  const std::string prf = kDocs + "examples/" + c.prf;
  EXPECT_NE(ReadFile(kDocs + c.page).find(ReadFile(data)), std::string::npos) << c.page << " does not quote " << data;

  MEMParam p;
  ASSERT_TRUE(p.ReadConditions(prf));
  EXPECT_EQ(p.type_, c.type);

  const std::string run = example_run::WriteShortRun(dir_, data, prf, 1000);
  ASSERT_FALSE(run.empty());
  std::string out;
  ASSERT_EQ(0, program_run::Korvane(dir_, "'" + run + "'", out)) << out;
  const std::string base = dir_ + "/" + std::string(c.data).substr(0, std::string(c.data).rfind('.'));
  const std::string report = ReadFile(base + ".out");
  EXPECT_NE(report.find(c.counts), std::string::npos) << report;
  EXPECT_NE(report.find("The constraints have been satisfied."), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, DocExample,
    ::testing::Values(Case{"cscl-type.mem", "cscl-type.prf", "format-mem.md", 3,
                           "     NREF1(F) = 10\n     NREF2(G) = 2\n     NREF3(E) = 2\n"},
                      Case{"cscl-type-neutron.mem", "cscl-type-neutron.prf", "format-mem.md", 4,
                           "     NREF1(F) = 12\n     NREF2(G) = 0\n     NREF3(E) = 0\n"},
                      Case{"cscl-type.fos", "cscl-type.prf", "format-fos.md", 3,
                           "     NREF1(F) = 10\n     NREF2(G) = 2\n     NREF3(E) = 2\n"}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string name = info.param.data;
      for (char& ch : name) ch = (ch == '-' || ch == '.') ? '_' : ch;
      return name;
    });

TEST(DocExample, ConditionsPageQuotesTheConditionsFile) {
  EXPECT_NE(ReadFile(kDocs + "conditions.md").find(ReadFile(kDocs + "examples/cscl-type.prf")), std::string::npos);
}

}  // namespace
