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
#include <utility>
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
  kRoot,         // whom no permission binds (root only)
};

constexpr uid_t kNobody = 65534;

class RunAs {
 public:
  explicit RunAs(Who who) {
    if ((who == Who::kBound || who == Who::kAnotherUser) && geteuid() == 0) switched_ = seteuid(kNobody) == 0;
  }
  ~RunAs() {
    if (switched_) {
      EXPECT_EQ(0, seteuid(0));
    }
  }
  RunAs(const RunAs&) = delete;
  RunAs& operator=(const RunAs&) = delete;
  bool Serves(Who who) const {
    if (who == Who::kRoot) return geteuid() == 0;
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

// A file of the user whom Who::kBound names, with the given mode: nobody's
// when the test runs as root.
std::string UsersFile(const std::string& path, mode_t mode) {
  WriteFile(path, "earlier\n");
  if (chmod(path.c_str(), mode) != 0) return "";
  if (geteuid() == 0 && chown(path.c_str(), kNobody, kNobody) != 0) return "";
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
    // A file the user may not write is not replaced, as a shell's `>`
    // would not write it, though the folder would let the rename through;
    // root writes it as `>` does.
    {"ReadOnlyEarlierFile", [](const std::string& d) { return UsersFile(Made(d, "open", 0777) + "/x.out", 0444); },
     Who::kBound, "Permission denied", true},
    {"ReadOnlyEarlierFileForRoot",
     [](const std::string& d) { return UsersFile(Made(d, "open", 0777) + "/x.out", 0444); }, Who::kRoot, "", true},
    {"MissingFolder", [](const std::string& d) { return d + "/missing/x.out"; }, Who::kSelf, "No such file or directory",
     true},
    {"ReadOnlyFolder", [](const std::string& d) { return Made(d, "ro", 0555) + "/x.out"; }, Who::kBound,
     "Permission denied", true},
    {"EarlierFileInReadOnlyFolder",
     [](const std::string& d) {
       const std::string ro = Made(d, "ro", 0755);
       UsersFile(ro + "/x.out", 0644);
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
       UsersFile(ro + "/x.out", 0644);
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
    // In a folder with the sticky bit (/tmp) only the owner may replace a
    // file, even one that everyone may write.
    {"AnotherUsersFileInStickyFolder",
     [](const std::string& d) {
       const std::string sticky = Made(d, "sticky", 01777);
       WriteFile(sticky + "/x.out", "earlier\n");
       chmod((sticky + "/x.out").c_str(), 0666);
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
  for (const char* sub : {"/ro", "/sub", "/sticky", "/open"})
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

// A result name that is a symbolic link: written through to the name at
// the end of its chain of links (created where nothing stands there, as a
// shell's redirection does), never replaced itself; a chain that does not
// end, ends in a missing folder, leads to a file the user may not write,
// or holds a link that the kernel would not follow in a shared folder
// (another user's link in a sticky folder that everyone may write),
// refused before anything is written, naming where the link leads. The
// verdict before the run and the write at its end agree. The first link's
// name is the result's.
struct Link {
  const char* name;    // in the test's folder
  const char* target;  // "@" stands for the test's folder
  bool others = false; // made by another user (nobody)
};

struct LinkCase {
  const char* name;
  std::vector<Link> links;
  const char* existing;  // a file there before, or null
  const char* written;   // where the write lands, or null: refused
  std::function<std::string(const std::string& dir)> why;
  Who who = Who::kSelf;
  mode_t existing_mode = 0644;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

std::string Nothing(const std::string&) { return ""; }

std::string kNotFollowed(const std::string&) {
  return "a symbolic link of another user in a sticky folder that everyone may write, which is not followed";
}

const LinkCase kLinkCases[] = {
    {"DanglingRelative", {{"x.out", "sub/y.out"}}, nullptr, "sub/y.out", Nothing},
    // Relative to the link's own folder, upward too.
    {"DanglingRelativeFromItsFolder", {{"x.out", "run/link"}, {"run/link", "../sub/y.out"}}, nullptr, "sub/y.out",
     Nothing},
    {"DanglingAbsolute", {{"x.out", "@/sub/y.out"}}, nullptr, "sub/y.out", Nothing},
    // Each link of a chain read from its own folder.
    {"Chain", {{"x.out", "sub/link"}, {"sub/link", "y.out"}}, nullptr, "sub/y.out", Nothing},
    {"ChainToAnExistingFile", {{"x.out", "run/link"}, {"run/link", "../sub/y.out"}}, "sub/y.out", "sub/y.out", Nothing},
    {"LinkToAnExistingFile", {{"x.out", "sub/y.out"}}, "sub/y.out", "sub/y.out", Nothing},
    {"DanglingIntoMissingFolder", {{"x.out", "missing/y.out"}}, nullptr, nullptr,
     [](const std::string& d) { return "a symbolic link to " + d + "/missing/y.out, whose folder does not exist"; }},
    {"ChainIntoMissingFolder", {{"x.out", "sub/link"}, {"sub/link", "../missing/y.out"}}, nullptr, nullptr,
     [](const std::string& d) {
       return "a symbolic link to " + d + "/sub/../missing/y.out, whose folder does not exist";
     }},
    {"Loop", {{"x.out", "run/a"}, {"run/a", "../x.out"}}, nullptr, nullptr,
     [](const std::string&) {
       return std::string("a symbolic link to run/a, a chain of links that does not end (Too many levels of symbolic "
                          "links)");
     }},
    {"LinkToItself", {{"x.out", "x.out"}}, nullptr, nullptr,
     [](const std::string&) {
       return std::string("a symbolic link to x.out, a chain of links that does not end (Too many levels of symbolic "
                          "links)");
     }},
    // Another user's link in a sticky folder that everyone may write (the
    // folder "sticky", 1777, is root's): anyone could have planted it.
    {"AnotherUsersLinkInStickyFolder", {{"sticky/x.out", "../sub/y.out", true}}, "sub/y.out", nullptr, kNotFollowed},
    {"AnotherUsersDanglingLinkInStickyFolder", {{"sticky/x.out", "../sub/y.out", true}}, nullptr, nullptr,
     kNotFollowed},
    {"AnotherUsersLinkAlongTheChain", {{"x.out", "sticky/link"}, {"sticky/link", "../sub/y.out", true}}, "sub/y.out",
     nullptr,
     [](const std::string& d) {
       return "a symbolic link to sticky/link, through " + d +
              "/sticky/link, a link of another user in a sticky folder that everyone may write, which is not "
              "followed";
     }},
    // Followed: the link of the folder's owner ("owned", 1777, is nobody's),
    // a link in a folder that is not sticky ("open", 777), the user's own.
    {"LinkOfTheFoldersOwner", {{"owned/x.out", "../sub/y.out", true}}, "sub/y.out", "sub/y.out", Nothing},
    {"AnotherUsersLinkInFolderNotSticky", {{"open/x.out", "../sub/y.out", true}}, "sub/y.out", "sub/y.out", Nothing},
    {"OwnLinkInStickyFolder", {{"sticky/x.out", "../sub/y.out"}}, nullptr, "sub/y.out", Nothing},
    // A file at the end of the links that the user may not write is not
    // replaced; root writes it, as a shell's `>` does.
    {"LinkToReadOnlyFile", {{"x.out", "open/y.out"}}, "open/y.out", nullptr,
     [](const std::string& d) {
       return "a symbolic link to " + d + "/open/y.out, which cannot be written (Permission denied)";
     },
     Who::kBound, 0444},
    {"LinkToReadOnlyFileForRoot", {{"x.out", "open/y.out"}}, "open/y.out", "open/y.out", Nothing, Who::kRoot, 0444},
};

class ResultLinkCases : public ResultFileCheck, public ::testing::WithParamInterface<LinkCase> {
 protected:
  std::string LinkText(const std::string& name) {
    char text[4096];
    const ssize_t n = readlink(Path(name).c_str(), text, sizeof text);
    return n < 0 ? "" : std::string(text, static_cast<std::size_t>(n));
  }
};

TEST_P(ResultLinkCases, WrittenThroughOrRefusedAndNeverReplaced) {
  const LinkCase& c = GetParam();
  const bool root = geteuid() == 0;
  for (const Link& link : c.links)
    if (link.others && !root) GTEST_SKIP() << "no other user to make links as";
  for (const char* sub : {"sub", "run"}) ASSERT_FALSE(Made(dir_, sub, 0755).empty());
  ASSERT_FALSE(Made(dir_, "sticky", 01777).empty());
  ASSERT_FALSE(Made(dir_, "owned", 01777).empty());
  ASSERT_FALSE(Made(dir_, "open", 0777).empty());
  if (root) {
    ASSERT_EQ(0, chown(Path("owned").c_str(), kNobody, kNobody));
  }
  if (c.existing != nullptr) {
    if (c.who == Who::kSelf)
      WriteFile(Path(c.existing), "earlier\n");
    else
      ASSERT_FALSE(UsersFile(Path(c.existing), c.existing_mode).empty());
  }
  for (const Link& link : c.links) {
    std::string target = link.target;
    if (target[0] == '@') target = dir_ + target.substr(1);
    RunAs maker(link.others ? Who::kAnotherUser : Who::kSelf);
    ASSERT_EQ(0, symlink(target.c_str(), Path(link.name).c_str())) << link.name;
  }
  const std::string result = Path(c.links[0].name);
  std::vector<std::string> folders = {dir_};
  for (const char* sub : {"sub", "run", "sticky", "owned", "open"}) folders.push_back(Path(sub));
  std::vector<std::string> before;
  for (const std::string& f : folders) before.push_back(Listing(f));
  std::string why;
  {
    RunAs user(c.who);
    if (!user.Serves(c.who)) GTEST_SKIP() << "no such user to run as";
    why = ReplacingFile::WriteProblem(result);
  }
  EXPECT_EQ(why, c.why(dir_));
  for (std::size_t i = 0; i < folders.size(); ++i) EXPECT_EQ(Listing(folders[i]), before[i]) << folders[i];

  bool written = false;
  {
    RunAs user(c.who);
    ReplacingFile file(result);
    FILE* f = file.Open();
    if (f != nullptr) std::fputs("new\n", f);
    written = f != nullptr && file.Commit();
    EXPECT_EQ(written, c.written != nullptr) << file.Failure();
    EXPECT_EQ(file.Failure(), why);
  }
  if (c.written != nullptr) {
    EXPECT_EQ(ReadFile(Path(c.written)), "new\n");
  } else {
    // Nothing made, changed or removed: no file at a dangling link's name,
    // and the file at the end of the links keeps its bytes.
    for (std::size_t i = 0; i < folders.size(); ++i) EXPECT_EQ(Listing(folders[i]), before[i]) << folders[i];
    if (c.existing != nullptr) {
      EXPECT_EQ(ReadFile(Path(c.existing)), "earlier\n");
    }
  }
  // Every link stays as it was.
  for (const Link& link : c.links) {
    const std::string target = link.target[0] == '@' ? dir_ + (link.target + 1) : link.target;
    EXPECT_EQ(LinkText(link.name), target) << link.name;
  }
  for (const std::string& folder : folders) EXPECT_TRUE(test_files::TemporaryFiles(folder).empty()) << folder;
}

INSTANTIATE_TEST_SUITE_P(Links, ResultLinkCases, ::testing::ValuesIn(kLinkCases),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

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
