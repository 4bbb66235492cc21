// Runs of the built program in which memory runs out while the results are
// saved: a preloaded allocator fails every allocation of a given size or
// more once the run's report is in place, as a limit lowered then would.
// Writing a result file takes no large allocation, so that under a failure
// of 4 KB and more every file is written, by direct summation and by the
// FFT. When memory does not let a file be written at all (the stream itself
// cannot be made), that file is listed as not written, with the reason, the
// others are written, an earlier file of its name stays, and the run ends
// with status 2; a failed intermediate save lets the run go on. No message
// blames the grid.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_run.h"
#include "sanitizer_build.h"
#include "test_files.h"

namespace {

// A result file listed as not written: its name's ending, and what the
// list says after its path.
struct Unwritten {
  const char* ending;
  const char* why;
};

struct SavingCase {
  const char* name;
  const char* example;              // the folder under examples/
  std::vector<std::string> inputs;  // its files to copy; the last is the argument
  const char* stem;                 // of the result files
  bool zspa_then_cambridge;         // algorithm 3 in place of the conditions' own
  int threads;
  int fail_from;                    // allocations of this many bytes or more fail
  int status;
  std::vector<Unwritten> unwritten;
};

// What an earlier run left in the densities and feedback files, which a
// file not written now must leave as it is.
const char kEarlier[] = "earlier\n";

class SavingMemory : public ::testing::TestWithParam<SavingCase> {};

TEST_P(SavingMemory, WritesWhatItCanAndListsTheRest) {
  if (sanitizer_build::kSanitized) GTEST_SKIP() << "the sanitizer runtime brings an allocator of its own";
  const SavingCase& c = GetParam();
  const std::string dir = test_files::MakeTempDir("korvane_saving");
  ASSERT_FALSE(dir.empty());
  const std::string src = std::string(KORVANE_SOURCE_DIR) + "/examples/" + c.example + "/";
  for (const std::string& f : c.inputs) {
    std::string text = test_files::ReadFile(src + f);
    const std::string zspa = "(Obsolete).\n0\n";
    if (c.zspa_then_cambridge && text.find(zspa) != std::string::npos)
      text.replace(text.find(zspa), zspa.size(), "(Obsolete).\n3\n");
    test_files::WriteFile(dir + "/" + f, text);
  }
  const std::string stem = dir + "/" + c.stem;
  for (const char* ending : {".pgrid", ".fba"}) test_files::WriteFile(stem + ending, kEarlier);

  const std::string launcher = "timeout 120 env KORVANE_FAIL_AFTER='" + stem + ".out' KORVANE_FAIL_FROM=" +
                               std::to_string(c.fail_from) + " LD_PRELOAD='" + KORVANE_FAIL_ALLOCATIONS_AFTER + "' ";
  std::string out;
  EXPECT_EQ(program_run::Korvane(dir, c.inputs.back(), out, "</dev/null", "output.txt", "C", c.threads, launcher),
            c.status)
      << out;
  // The run reached its end, and nothing blames the grid.
  EXPECT_NE(out.find("The constraints have been satisfied"), std::string::npos) << out;
  EXPECT_EQ(out.find("Not enough memory"), std::string::npos) << out;
  for (const char* ending : {".out", "_eps.raw", ".pgrid", ".fba"}) {
    const std::string path = stem + ending;
    SCOPED_TRACE(path);
    const Unwritten* u = nullptr;
    for (const Unwritten& w : c.unwritten)
      if (std::string(w.ending) == ending) u = &w;
    const bool earlier = std::string(ending) == ".pgrid" || std::string(ending) == ".fba";
    if (u == nullptr) {
      EXPECT_NE(out.find("\n    " + path + "\n"), std::string::npos) << out;
      EXPECT_NE(test_files::ReadFile(path), earlier ? kEarlier : "");
    } else {
      EXPECT_NE(out.find("\n    " + path + " " + u->why + "\n"), std::string::npos) << out;
      if (std::string(u->why).rfind("(not enough memory)", 0) == 0) {
        EXPECT_NE(out.find("Failed to write " + path + "\n"), std::string::npos) << out;
      }
      if (earlier) {
        EXPECT_EQ(test_files::ReadFile(path), kEarlier);
      }
    }
  }
  EXPECT_EQ(out.find("  Not written:\n") != std::string::npos, !c.unwritten.empty()) << out;
  EXPECT_TRUE(test_files::TemporaryFiles(dir).empty());
  test_files::RemoveDir(dir);
}

const char kFromEarlierRun[] = "(not enough memory); the file there is from an earlier run";

INSTANTIATE_TEST_SUITE_P(
    Runs, SavingMemory,
    ::testing::Values(
        // Nothing of 4 KB or more: the stream buffers and the densities'
        // buffer are the program's, and every file is written.
        SavingCase{"DirectSummationWritesEveryFile", "nacl", {"NaCl.fcf", "nacl.alb"}, "NaCl", false, 2, 4096, 0, {}},
        SavingCase{"FFTWritesEveryFile", "sucrose", {"sucrose.fcf", "sucrose.prf"}, "sucrose", false, 4, 4096, 0, {}},
        // Not even a stream: the files after the report are listed, and the
        // earlier files of their names stay.
        SavingCase{"DirectSummationListsTheFilesItCannotWrite", "nacl", {"NaCl.fcf", "nacl.alb"}, "NaCl", false, 2, 256,
                   2, {{"_eps.raw", "(not enough memory)"}, {".pgrid", kFromEarlierRun}, {".fba", kFromEarlierRun}}},
        SavingCase{"FFTListsTheFilesItCannotWrite",
                   "p1-two-atoms",
                   {"p1-two-atoms.mem", "p1-two-atoms.prf"},
                   "p1-two-atoms",
                   false,
                   2,
                   256,
                   2,
                   {{"_eps.raw", "(not enough memory)"}, {".pgrid", kFromEarlierRun}, {".fba", kFromEarlierRun}}},
        // ZSPA's results are saved before the Cambridge algorithm goes on:
        // the report is written, the rest fails, and the run goes on to its
        // end, where its report cannot be written either and the one of that
        // intermediate save stays.
        SavingCase{"AFailedIntermediateSaveLetsTheRunGoOn",
                   "silicon",
                   {"silicon.mem", "silicon.prf"},
                   "silicon",
                   true,
                   2,
                   256,
                   2,
                   {{".out", "(not enough memory); the file there is from an earlier report of this run"},
                    {"_eps.raw", "(the report was not written)"},
                    {".pgrid", kFromEarlierRun},
                    {".fba", kFromEarlierRun}}}),
    [](const ::testing::TestParamInfo<SavingCase>& info) { return std::string(info.param.name); });

// Memory that runs out right after a temporary file is made (the check of
// each result file before the analysis makes one and removes it, and each
// file is saved under one): wherever that falls, no temporary file is left
// beside the results and no descriptor stays open. The run ends with status
// 1 before the analysis, or with 2 when a file could not be saved; either
// way the earlier files it did not write stay as they were. Swept over
// every temporary file a silicon run with earlier results makes: the first
// N past the last ends the run as usual.
TEST(SavingMemoryAfterATemporaryFile, LeavesNoTemporaryFileAndNoDescriptor) {
  if (sanitizer_build::kSanitized) GTEST_SKIP() << "the sanitizer runtime brings an allocator of its own";
  const char* const results[] = {"silicon.out", "silicon_eps.raw", "silicon.pgrid", "silicon.fba"};
  int failing = 0;
  for (int n = 1; n <= 16; ++n) {
    SCOPED_TRACE("failing after temporary file " + std::to_string(n));
    const std::string dir = test_files::MakeTempDir("korvane_saving");
    ASSERT_FALSE(dir.empty());
    for (const char* f : {"silicon.mem", "silicon.prf"})
      test_files::WriteFile(dir + "/" + f,
                            test_files::ReadFile(std::string(KORVANE_SOURCE_DIR) + "/examples/silicon/" + f));
    for (const char* f : results) test_files::WriteFile(dir + "/" + f, std::string("earlier ") + f + "\n");
    const std::string launcher = "timeout 120 env KORVANE_FAIL_AFTER_TEMPORARY=" + std::to_string(n) +
                                 " KORVANE_DESCRIPTORS_AT_EXIT='" + dir + "/descriptors.txt' LD_PRELOAD='" +
                                 KORVANE_FAIL_ALLOCATIONS_AFTER + "' ";
    std::string out;
    const int status = program_run::Korvane(dir, "silicon.prf", out, "</dev/null", "output.txt", "C", 2, launcher);
    EXPECT_TRUE(test_files::TemporaryFiles(dir).empty()) << out;
    // Open at the exit: the standard streams (the output file among them),
    // and whatever the test's own process handed down; never a result or a
    // temporary file.
    const std::string descriptors = test_files::ReadFile(dir + "/descriptors.txt");
    EXPECT_FALSE(descriptors.empty());
    EXPECT_EQ(descriptors.find(".tmp-"), std::string::npos) << descriptors;
    EXPECT_EQ(descriptors.find(dir + "/silicon"), std::string::npos) << descriptors;
    const bool done = status == 0;
    if (!done) {
      ++failing;
      EXPECT_TRUE(status == 1 || status == 2) << status << "\n" << out;
      // Refused while the result files were checked: the message says so,
      // and blames no grid.
      if (status == 1) {
        EXPECT_NE(out.find("Not enough memory to check the result files"), std::string::npos) << out;
      }
      for (const char* f : results) {
        const std::string path = dir + "/" + f;
        const bool listed_written = out.find("\n    " + path + "\n") != std::string::npos;
        if (status == 1 || !listed_written) {
          EXPECT_EQ(test_files::ReadFile(path), std::string("earlier ") + f + "\n") << f << "\n" << out;
        }
      }
    }
    test_files::RemoveDir(dir);
    if (done) break;
  }
  // Four checked and four saved.
  EXPECT_EQ(failing, 8);
}

}  // namespace
