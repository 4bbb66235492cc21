// The check of the result files before the analysis: ReplacingFile's
// verdict on a path must be the one its own writing then meets, found
// without touching what stands at the path and without leaving anything
// behind; and the run's check covers the files it writes, naming the first
// that cannot be written.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/ReplacingFile.h"
#include "mem/MEMParam.h"
#include "mem/results/ResultFilesCheck.h"
#include "test_files.h"

namespace {

using test_files::ReadFile;
using test_files::WriteFile;

// Who judges and writes a path. Folder permissions do not bind root: a test
// that runs as root runs such a case as nobody instead.
enum class Who {
  kSelf,
  kBound,        // anyone whom folder permissions bind
  kAnotherUser,  // not the owner of the files the test made (root only)
};

class RunAs {
 public:
  explicit RunAs(Who who) {
    if (who != Who::kSelf && geteuid() == 0) switched_ = seteuid(65534) == 0;
  }
  ~RunAs() {
    if (switched_) {
      EXPECT_EQ(0, seteuid(0));
    }
  }
  RunAs(const RunAs&) = delete;
  RunAs& operator=(const RunAs&) = delete;
  bool Serves(Who who) const {
    return who == Who::kSelf || (who == Who::kBound ? geteuid() != 0 : switched_);
  }

 private:
  bool switched_ = false;
};

// What a folder holds, with each entry's size, mode and modification time:
// equal before and after means nothing was made, removed or changed. (The
// time of a folder shows only that something came and went in it.)
std::string Listing(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& name : names) {
    if (name == "." || name == "..") continue;
    struct stat st {};
    lstat((dir + "/" + name).c_str(), &st);
    out += name + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mode);
    if (!S_ISDIR(st.st_mode)) out += " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    out += "\n";
  }
  return out;
}

class ResultFileCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_files::MakeTempDir("korvane_result_check");
    ASSERT_FALSE(dir_.empty());
    // Another user must reach the folders beneath.
    ASSERT_EQ(0, chmod(dir_.c_str(), 0755));
  }
  void TearDown() override {
    // A read-only folder is made writable again, so that it can be removed.
    std::system(("chmod -R u+w '" + dir_ + "' 2>/dev/null").c_str());
    test_files::RemoveDir(dir_);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

// One path to judge: made by `make` in the test's folder; `who` judges and
// writes it; `why` the verdict; `write_agrees`
// when a write that follows must meet the same (a pipe's reader may come).
struct CheckCase {
  const char* name;
  std::function<std::string(const std::string& dir)> make;
  Who who;
  const char* why;
  bool write_agrees;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

std::string Made(const std::string& dir, const std::string& sub, mode_t mode) {
  const std::string path = dir + "/" + sub;
  if (mkdir(path.c_str(), 0755) != 0 || chmod(path.c_str(), mode) != 0) return "";
  return path;
}

const CheckCase kCases[] = {
    {"NewFileInWritableFolder", [](const std::string& d) { return d + "/x.out"; }, Who::kSelf, "", true},
    {"EarlierFileIsReplaceable",
     [](const std::string& d) {
       WriteFile(d + "/x.out", "earlier\n");
       return d + "/x.out";
     },
     Who::kSelf, "", true},
    // The rename replaces the name, whatever the file's own mode.
    {"ReadOnlyEarlierFileIsReplaceable",
     [](const std::string& d) {
       WriteFile(d + "/x.out", "earlier\n");
       chmod((d + "/x.out").c_str(), 0444);
       return d + "/x.out";
     },
     Who::kSelf, "", true},
    {"MissingFolder", [](const std::string& d) { return d + "/missing/x.out"; }, Who::kSelf, "No such file or directory",
     true},
    {"ReadOnlyFolder", [](const std::string& d) { return Made(d, "ro", 0555) + "/x.out"; }, Who::kBound,
     "Permission denied", true},
    {"EarlierFileInReadOnlyFolder",
     [](const std::string& d) {
       const std::string ro = Made(d, "ro", 0755);
       WriteFile(ro + "/x.out", "earlier\n");
       chmod(ro.c_str(), 0555);
       return ro + "/x.out";
     },
     Who::kBound, "Permission denied", true},
    {"NameIsAFolder", [](const std::string& d) { return Made(d, "x.out", 0755); }, Who::kSelf, "Is a directory", true},
    {"LinkToAFolder",
     [](const std::string& d) {
       Made(d, "sub", 0755);
       return symlink("sub", (d + "/x.out").c_str()) == 0 ? d + "/x.out" : "";
     },
     Who::kSelf, "Is a directory", true},
    // Through a link the file it points to is replaced: its folder counts.
    {"LinkIntoReadOnlyFolder",
     [](const std::string& d) {
       const std::string ro = Made(d, "ro", 0755);
       WriteFile(ro + "/x.out", "earlier\n");
       chmod(ro.c_str(), 0555);
       return symlink("ro/x.out", (d + "/x.out").c_str()) == 0 ? d + "/x.out" : "";
     },
     Who::kBound, "Permission denied", true},
    {"LinkIntoWritableFolder",
     [](const std::string& d) {
       Made(d, "sub", 0755);
       WriteFile(d + "/sub/x.out", "earlier\n");
       return symlink("sub/x.out", (d + "/x.out").c_str()) == 0 ? d + "/x.out" : "";
     },
     Who::kSelf, "", true},
    // In a folder with the sticky bit (/tmp) only the owner may replace a file.
    {"AnotherUsersFileInStickyFolder",
     [](const std::string& d) {
       const std::string sticky = Made(d, "sticky", 01777);
       WriteFile(sticky + "/x.out", "earlier\n");
       return sticky + "/x.out";
     },
     Who::kAnotherUser, "Operation not permitted", true},
    {"Socket",
     [](const std::string& d) { return test_files::MakeSocketFile(d + "/x.out") ? d + "/x.out" : ""; }, Who::kSelf,
     "No such device or address", true},
    // No reader now; one may have come by the time the results are written.
    {"PipeWithoutReader",
     [](const std::string& d) { return mkfifo((d + "/x.out").c_str(), 0666) == 0 ? d + "/x.out" : ""; }, Who::kSelf,
     "", false},
    {"Device", [](const std::string&) { return std::string("/dev/null"); }, Who::kSelf, "", true},
    // The name fits, the temporary name beside it does not.
    {"NameWithoutRoomForTheTemporaryName", [](const std::string& d) { return d + "/" + std::string(250, 'x'); },
     Who::kSelf, "File name too long", true},
};

class ResultFileCheckCases : public ResultFileCheck, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(ResultFileCheckCases, VerdictIsWhatTheWriteMeetsAndNothingIsTouched) {
  const CheckCase& c = GetParam();
  const std::string path = c.make(dir_);
  ASSERT_FALSE(path.empty());
  std::vector<std::string> folders = {dir_};
  for (const char* sub : {"/ro", "/sub", "/sticky"})
    if (access((dir_ + sub).c_str(), F_OK) == 0) folders.push_back(dir_ + sub);
  std::vector<std::string> before;
  for (const std::string& f : folders) before.push_back(Listing(f));
  // Only a regular file is read: opening a pipe would wait for a writer.
  struct stat st {};
  const bool regular = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  const std::string content = regular ? ReadFile(path) : "";

  std::string why;
  {
    RunAs user(c.who);
    if (!user.Serves(c.who)) GTEST_SKIP() << "no other user to run as";
    why = ReplacingFile::WriteProblem(path);
  }
  EXPECT_EQ(why, c.why);
  for (std::size_t i = 0; i < folders.size(); ++i) EXPECT_EQ(Listing(folders[i]), before[i]) << folders[i];
  if (regular) {
    EXPECT_EQ(ReadFile(path), content);
  }
  if (!c.write_agrees) return;

  // The write itself, by the same user.
  RunAs user(c.who);
  ReplacingFile file(path);
  FILE* f = file.Open();
  if (f != nullptr) std::fputs("new\n", f);
  const bool written = f != nullptr && file.Commit();
  EXPECT_EQ(written, why.empty()) << file.Failure();
  EXPECT_EQ(file.Failure(), why);
}

INSTANTIATE_TEST_SUITE_P(Paths, ResultFileCheckCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// The run's check: the report, its histogram, the densities and the
// feedback file (none with feedback 2), the first that cannot be written
// named with why.
TEST_F(ResultFileCheck, CoversTheFilesTheRunWrites) {
  MEMParam param;
  param.out_path_ = Path("x.out");
  param.eps_path_ = Path("x_eps.raw");
  param.pgrid_path_ = Path("x.pgrid");
  param.fba_path_ = Path("x.fba");
  param.feedback_ = 1;
  EXPECT_EQ(ResultFilePaths(param),
            (std::vector<std::string>{Path("x.out"), Path("x_eps.raw"), Path("x.pgrid"), Path("x.fba")}));
  EXPECT_EQ(UnwritableResultProblem(param), "");

  ASSERT_EQ(0, mkdir(Path("x.fba").c_str(), 0755));
  EXPECT_EQ(UnwritableResultProblem(param), "Cannot write the result file " + Path("x.fba") +
                                                " (Is a directory); the analysis is not started.\n");
  param.feedback_ = 2;
  EXPECT_EQ(ResultFilePaths(param), (std::vector<std::string>{Path("x.out"), Path("x_eps.raw"), Path("x.pgrid")}));
  EXPECT_EQ(UnwritableResultProblem(param), "");

  ASSERT_EQ(0, mkdir(Path("x_eps.raw").c_str(), 0755));
  ASSERT_EQ(0, mkdir(Path("x.pgrid").c_str(), 0755));
  EXPECT_EQ(UnwritableResultProblem(param), "Cannot write the result file " + Path("x_eps.raw") +
                                                " (Is a directory); the analysis is not started.\n");
  EXPECT_EQ(Listing(dir_).find(".tmp-"), std::string::npos);
}

}  // namespace
