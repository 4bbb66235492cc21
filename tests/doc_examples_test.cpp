// The data sets and conditions files that the user documentation shows
// (docs/examples/): the pages quote them verbatim, and korvane reads each
// one, with the counts the pages state, and fits it to convergence. The
// format pages that quote parts of the files of examples/ quote them word
// for word.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "example_run.h"
#include "mem/MEMParam.h"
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
  EXPECT_EQ(static_cast<int>(p.type_), c.type);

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

// Pages that quote parts of example files: every ```text block of the page
// stands word for word in one of the files, and every file is quoted.
struct Quotes {
  const char* page;                 // in docs/
  std::vector<const char*> files;   // relative to the source tree
};

void PrintTo(const Quotes& q, std::ostream* os) { *os << q.page; }

std::vector<std::string> TextBlocks(const std::string& page) {
  std::vector<std::string> blocks;
  const std::string open = "```text\n", close = "```\n";
  for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
    const std::size_t begin = at + open.size();
    const std::size_t end = page.find("\n" + close, begin - 1);
    if (end == std::string::npos) break;
    blocks.push_back(page.substr(begin, end + 1 - begin));
    at = end + 1;
  }
  return blocks;
}

class DocQuotes : public ::testing::TestWithParam<Quotes> {};

TEST_P(DocQuotes, BlocksStandWordForWordInTheExampleFiles) {
  const Quotes& q = GetParam();
  const std::vector<std::string> blocks = TextBlocks(ReadFile(kDocs + q.page));
  ASSERT_FALSE(blocks.empty()) << q.page;
  std::vector<std::string> files;
  for (const char* f : q.files) {
    files.push_back(ReadFile(std::string(KORVANE_SOURCE_DIR) + "/" + f));
    ASSERT_FALSE(files.back().empty()) << f;
  }
  std::vector<bool> quoted(files.size(), false);
  for (const std::string& block : blocks) {
    bool found = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (files[i].find(block) != std::string::npos) found = quoted[i] = true;
    }
    EXPECT_TRUE(found) << q.page << ": this block is in none of its example files:\n" << block;
  }
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(quoted[i]) << q.page << " quotes nothing of " << q.files[i];
}

INSTANTIATE_TEST_SUITE_P(
    Pages, DocQuotes,
    ::testing::Values(
        Quotes{"format-mem.md",
               {"docs/examples/cscl-type.mem", "docs/examples/cscl-type-neutron.mem",
                "examples/p21c-patterson/p21c-patterson.mep"}},
        Quotes{"format-fos.md", {"docs/examples/cscl-type.fos"}},
        Quotes{"format-fcf.md", {"examples/sucrose/sucrose.fcf"}},
        Quotes{"format-baymem.md", {"examples/silicon-baymem/silicon-baymem.BayMEM"}},
        Quotes{"format-alb.md",
               {"examples/nacl/nacl.alb", "examples/p1-ffo/p1-ffo.alb", "examples/p1-ffo/p1-ffo.ffo"}}),
    [](const ::testing::TestParamInfo<Quotes>& info) {
      std::string name = info.param.page;
      for (char& ch : name) ch = (ch == '-' || ch == '.') ? '_' : ch;
      return name;
    });

// The example that no other test runs to convergence: silicon as a "baymem"
// file, with its own conditions.
TEST(DocExample, BayMemExampleConverges) {
  const std::string dir = test_files::MakeTempDir("korvane_docs");
  ASSERT_FALSE(dir.empty());
  const std::string src = std::string(KORVANE_SOURCE_DIR) + "/examples/silicon-baymem/silicon-baymem";
  const std::string run = example_run::WriteShortRun(dir, src + ".BayMEM", src + ".prf", 1000);
  ASSERT_FALSE(run.empty());
  std::string out;
  EXPECT_EQ(0, program_run::Korvane(dir, "'" + run + "'", out)) << out;
  const std::string report = ReadFile(dir + "/silicon-baymem.out");
  EXPECT_NE(report.find("     NREF1(F) = 47\n"), std::string::npos) << report;
  EXPECT_NE(report.find("The constraints have been satisfied."), std::string::npos) << report;
  test_files::RemoveDir(dir);
}

TEST(DocExample, ConditionsPageQuotesTheConditionsFile) {
  EXPECT_NE(ReadFile(kDocs + "conditions.md").find(ReadFile(kDocs + "examples/cscl-type.prf")), std::string::npos);
}

}  // namespace
