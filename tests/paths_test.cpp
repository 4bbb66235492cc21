// Path functions, run on a real directory tree in a temporary folder so that
// the stat-based choices (file, directory, nothing, a pipe or a socket) are
// exercised.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/IO.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own fresh tree and runs with the tree's root as current directory, which is
// what relative bases in the tables resolve against. The current directory belongs to the whole
// process, so tests of this fixture must not run in parallel threads.
class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be a writable array: mkdtemp replaces the X characters in place with the name it
    // created.
    char tmpl[] = "/tmp/korvane-paths-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
    char real[PATH_MAX];
    ASSERT_NE(nullptr, ::realpath(tmpl, real));  // getcwd reports the resolved name
    root_ = real;
    fs::create_directories(root_ + "/a/b/c");
    fs::create_directories(root_ + "/a/c");
    touch("/a/b/run.prf");
    touch("/a/b/c/run.prf");
    // Has to be read before the change of directory below, since TearDown returns to it.
    old_cwd_ = fs::current_path();
    fs::current_path(root_);
    // Files that are neither regular files nor folders.
    ASSERT_EQ(0, ::mkfifo((root_ + "/a/b/pipe.prf").c_str(), 0600));
    ASSERT_TRUE(test_files::MakeSocketFile(root_ + "/a/b/sock.alb"));
  }
  void TearDown() override {
    // Leave the tree before deleting it; otherwise the process would sit in a removed directory
    // and the next test's query of the current directory would fail.
    fs::current_path(old_cwd_);
    fs::remove_all(root_);
  }
  // The temporary stream is closed at the end of the statement, so the file is on disk on return.
  // The parent folder must exist already, because a stream that fails to open reports nothing
  // here.
  void touch(const std::string& rel) { std::ofstream(root_ + rel) << "x\n"; }
  // "T/..." stands for the temporary root.
  std::string T(const std::string& p) const {
    // Only the first character is tested, so a table entry cannot use a relative name that begins
    // with a capital T. An empty string compares unequal and comes back empty, which the cases
    // with an empty path or base need.
    return p.compare(0, 1, "T") == 0 ? root_ + p.substr(1) : p;
  }

  std::string root_;
  fs::path old_cwd_;
};

struct AbsCase {
  const char* path;
  const char* base;
  const char* expected;
};

TEST_F(PathsTest, ToAbsolutePath) {
  const std::vector<AbsCase> cases = {
      {"x.mem", "T/a/b/run.prf", "T/a/b/x.mem"},
      {"../x.mem", "T/a/b/run.prf", "T/a/x.mem"},
      {"./x.mem", "T/a/b/run.prf", "T/a/b/x.mem"},
      {".\\x.mem", "T/a/b/run.prf", "T/a/b/x.mem"},
      {"..\\x.mem", "T/a/b/run.prf", "T/a/x.mem"},
      {"/c/x.mem", "T/a/b/run.prf", "/c/x.mem"},
      {"~/x.mem", "T/a/b/run.prf", "~/x.mem"},
      {"x.mem", "T/a/b", "T/a/b/x.mem"},
      {"x.mem", "T/a/b/", "T/a/b/x.mem"},
      {"x.mem", "T/a/b/new.prf", "T/a/b/x.mem"},  // a base that does not exist yet
      // A base of any other kind than a folder lies in its folder.
      {"x.mem", "T/a/b/pipe.prf", "T/a/b/x.mem"},
      {"../x.mem", "T/a/b/pipe.prf", "T/a/x.mem"},
      {"x.mem", "T/a/b/sock.alb", "T/a/b/x.mem"},
      {"x.mem", "/dev/null", "/dev/x.mem"},
      {"../../x", "T/a/b/run.prf", "T/x"},
      {"..", "T/a/b/run.prf", "T/a/"},
      {"sub/./d/../x", "T/a/b/run.prf", "T/a/b/sub/./d/../x"},  // inner components kept
      // Names that merely start with "..".
      {"..x.mem", "T/a/b/run.prf", "T/a/b/..x.mem"},
      {"../..x.mem", "T/a/b/run.prf", "T/a/..x.mem"},
      {"...", "T/a/b/run.prf", "T/a/b/..."},
      {"..x/y", "T/a/b", "T/a/b/..x/y"},
      // Relative bases are taken against the current directory (T).
      {"x.mem", "a/b/run.prf", "T/a/b/x.mem"},
      {"x.mem", "", "T/x.mem"},
      {"../x.mem", "a/b/", "T/a/x.mem"},
      // The root stays the root.
      {"x.mem", "/", "/x.mem"},
      {"../x.mem", "/", "/x.mem"},
      {"..", "/", "/"},
      {"../x", "/korvane-no-such-dir/f.prf", "/x"},
      {"../../../../../../../../../../../../x.mem", "T/a/b/run.prf", "/x.mem"},
  };
  // The path goes in as written and only base and expectation are expanded. For "../x.mem" against
  // "T/a/b/run.prf" the base is a file, so its folder T/a/b is the start, ".." climbs to T/a, and
  // the result is T/a/x.mem.
  for (const AbsCase& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " against " + c.base);
    std::string p = c.path;
    EXPECT_TRUE(IO::toAbsolutePath(p, T(c.base)));
    EXPECT_EQ(T(c.expected), p);
  }
}

// An empty base means the current directory. When that is "/", it already ends in a slash, and
// joining must not give "//x.mem".
TEST_F(PathsTest, ToAbsolutePathAtTheRootDirectory) {
  fs::current_path("/");
  std::string p = "x.mem";
  EXPECT_TRUE(IO::toAbsolutePath(p, ""));
  EXPECT_EQ("/x.mem", p);
}

struct RelCase {
  const char* path;
  const char* base;
  const char* expected;
};

TEST_F(PathsTest, ToRelativePathAndBack) {
  const std::vector<RelCase> cases = {
      {"T/a/b/x.mem", "T/a/b/run.prf", "x.mem"},
      {"T/a/c/x.mem", "T/a/b/run.prf", "../c/x.mem"},
      {"T/a/x.mem", "T/a/b/run.prf", "../x.mem"},
      {"T/a/b/c/x.mem", "T/a/b/run.prf", "c/x.mem"},
      {"T/a/x/f.mem", "T/a/b/c/run.prf", "../../x/f.mem"},
      {"T/a/b/..x.mem", "T/a/b/run.prf", "..x.mem"},
      {"T/a/b/x.mem", "T/a/b", "x.mem"},
      {"T/a/b/x.mem", "T/a/b/new.prf", "x.mem"},
      {"T/a/bb/x.mem", "T/a/b/run.prf", "../bb/x.mem"},  // a prefix is not the same component
      {"/x.mem", "/run.prf", "x.mem"},
      {"/x/y.mem", "T/a/b/run.prf", ""},  // filled below: one "../" per component of T/a/b
  };
  for (RelCase c : cases) {
    std::string expected = c.expected;
    if (std::string(c.path) == "/x/y.mem") {
      // The number of steps up depends on where the temporary folder really lies, so it is counted
      // at run time. relative_path() drops the leading "/", which is no step: a root of /tmp/q
      // gives tmp, q, a, b and hence four "../".
      for (const auto& part : fs::path(root_ + "/a/b").relative_path()) {
        (void)part;
        expected += "../";
      }
      expected += "x/y.mem";
    }
    SCOPED_TRACE(std::string(c.path) + " against " + c.base);
    std::string p = T(c.path);
    IO::toRelativePath(p, T(c.base));
    EXPECT_EQ(expected, p);
    // Back again: the absolute path is recovered exactly.
    IO::toAbsolutePath(p, T(c.base));
    EXPECT_EQ(T(c.path), p);
  }
}

TEST_F(PathsTest, ToRelativePathLeavesRelativeInputAlone) {
  std::string p = "x.mem";
  IO::toRelativePath(p, root_ + "/a/b/run.prf");
  EXPECT_EQ("x.mem", p);
  p = root_ + "/a/x.mem";
  // A relative base leaves the path unchanged too, although a/b/run.prf exists under the current
  // directory; toAbsolutePath, in contrast, does resolve such a base.
  IO::toRelativePath(p, "a/b/run.prf");
  EXPECT_EQ(root_ + "/a/x.mem", p);
}

// An existing folder is kept whole and anything else loses its last component, except that a
// missing name without any slash is kept as a folder name. The root keeps its slash even when none
// is asked for.
TEST_F(PathsTest, GetDir) {
  struct Case {
    const char* path;
    const char* withSlash;
    const char* without;
  };
  const std::vector<Case> cases = {
      {"T/a/b/", "T/a/b/", "T/a/b"},
      {"T/a/b", "T/a/b/", "T/a/b"},
      {"T/a/b/run.prf", "T/a/b/", "T/a/b"},
      {"T/a/b/missing/x", "T/a/b/missing/", "T/a/b/missing"},
      {"T/a/b/pipe.prf", "T/a/b/", "T/a/b"},
      {"T/a/b/sock.alb", "T/a/b/", "T/a/b"},
      {"/dev/null", "/dev/", "/dev"},
      {"a/b/run.prf", "a/b/", "a/b"},
      {"nothing", "nothing/", "nothing"},
      {"", "", ""},
      {"/", "/", "/"},
      {"/korvane-no-such-file", "/", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string p = T(c.path);
    IO::getDir(p, true);
    EXPECT_EQ(T(c.withSlash), p);
    // getDir overwrites its argument, so the second call needs the path afresh.
    p = T(c.path);
    IO::getDir(p, false);
    EXPECT_EQ(T(c.without), p);
  }
  // From here the bare names exist as non-folders, unlike "nothing" above. The result must be
  // empty even with a slash requested, since "/" would mean the root.
  fs::current_path(root_ + "/a/b");
  for (const char* name : {"run.prf", "pipe.prf"}) {
    std::string p = name;  // a file in the current directory has no folder part
    IO::getDir(p, true);
    EXPECT_EQ("", p) << name;
  }
}

TEST_F(PathsTest, ExistenceTests) {
  EXPECT_TRUE(IO::DirExists((root_ + "/a/b").c_str()));
  EXPECT_FALSE(IO::FileExists((root_ + "/a/b").c_str()));
  EXPECT_TRUE(IO::FileExists((root_ + "/a/b/run.prf").c_str()));
  EXPECT_FALSE(IO::DirExists((root_ + "/a/b/run.prf").c_str()));
  EXPECT_FALSE(IO::FileExists((root_ + "/none").c_str()));
  EXPECT_FALSE(IO::DirExists((root_ + "/none").c_str()));
  EXPECT_TRUE(IO::IsAbsolutePath("/x"));
  // A leading "~" counts as absolute whatever follows it, in line with toAbsolutePath leaving
  // "~/x.mem" alone.
  EXPECT_TRUE(IO::IsAbsolutePath("~x"));
  EXPECT_FALSE(IO::IsAbsolutePath("x/y"));
  EXPECT_FALSE(IO::IsAbsolutePath(""));
}

// The extension starts at the first dot of the last component, so "x.tar.gz" gives ".tar.gz",
// while the dot in the folder "a.b" is ignored. The one-argument getFileName keeps the slash
// before the name if there is one.
TEST(PathNames, FileNameAndExtension) {
  struct Case {
    const char* path;
    const char* name;
    const char* nameWithSlash;
    const char* ext;
  };
  const std::vector<Case> cases = {
      {"/a/b/x.tar.gz", "x.tar.gz", "/x.tar.gz", ".tar.gz"},
      {"x", "x", "x", ""},
      {"/a.b/c", "c", "/c", ""},
      {"a.b", "a.b", "a.b", ".b"},
      {"dir/", "", "/", ""},
      {"/a/..x.mem", "..x.mem", "/..x.mem", "..x.mem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A non-empty start value shows that the output is replaced, also when the name is empty as
    // for "dir/".
    std::string name = "stale";
    IO::getFileName(c.path, name);
    EXPECT_EQ(c.name, name);
    EXPECT_STREQ(c.nameWithSlash, IO::getFileName(c.path));
    EXPECT_STREQ(c.ext, IO::getFileExt(c.path));
  }
}

// Leading blanks and quotes are skipped, the name ends at the next quote or newline, and trailing
// blanks go. Blanks inside the name stay.
TEST(OmitQuotation, TypedNames) {
  struct Case {
    const char* in;
    const char* out;
  };
  const std::vector<Case> cases = {
      {"  'my file.mem'  \n", "my file.mem"},
      {"\"x.mem\"", "x.mem"},
      {"  ' \" ' ", ""},
      {"plain.mem   \n", "plain.mem"},
      {"a'b", "a"},
      {"\t x.mem\t ", "x.mem"},
      {"", ""},
      {"\n", ""},
      {"x.mem\nrest", "x.mem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    char out[64];
    // With the buffer prefilled, an empty result passes only if the terminator was really written.
    std::memset(out, '#', sizeof out);
    IO::omitQuotation(c.in, out);
    EXPECT_STREQ(c.out, out);
    std::string s = "stale";
    IO::omitQuotation(c.in, s);
    EXPECT_EQ(c.out, s);
  }
}

TEST(OmitQuotation, LongNameIsCutToTheBuffer) {
  // The guard directly follows the buffer, so a write past out[7] would change it.
  struct {
    char out[8];
    char guard[4];
  } b;
  std::memcpy(b.guard, "###", 4);
  // No size is passed, yet the cut must follow the array: seven characters and the terminator fill
  // the eight bytes.
  IO::omitQuotation("'abcdefghijkl'", b.out);
  EXPECT_STREQ("abcdefg", b.out);
  EXPECT_STREQ("###", b.guard);
  char small[5];
  IO::omitQuotation("abc defg", small);
  EXPECT_STREQ("abc", small);  // the cut leaves a trailing blank, which goes too
  char sized[16];
  // The explicit size counts the terminator and takes precedence over the array's 16: two
  // characters remain, and the skipped leading blanks use up none of them.
  IO::omitQuotation("  name.mem", sized, 3);
  EXPECT_STREQ("na", sized);
}

}  // namespace
