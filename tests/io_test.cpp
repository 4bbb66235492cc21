// Output hooks, the executable's directory (progvar, PATH search), formatting
// into strings, file copying and the I/O error texts.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/IO.h"

namespace fs = std::filesystem;

namespace {

std::string captured;

int capture(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s;
  IO::SprintfV(s, format, args);
  va_end(args);
  captured += s;
  return static_cast<int>(s.size());
}

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/korvane-io-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
    char real[PATH_MAX];
    ASSERT_NE(nullptr, ::realpath(tmpl, real));
    root_ = real;
    old_cwd_ = fs::current_path();
    const char* path = std::getenv("PATH");
    had_path_ = path != nullptr;
    old_path_ = path ? path : "";
    captured.clear();
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    if (had_path_) {
      ::setenv("PATH", old_path_.c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
    fs::remove_all(root_);
  }
  void touch(const std::string& rel, const std::string& content = "x") {
    fs::create_directories(fs::path(root_ + rel).parent_path());
    std::ofstream(root_ + rel, std::ios::binary) << content;
  }
  std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string root_;
  fs::path old_cwd_;
  bool had_path_ = false;
  std::string old_path_;
};

TEST_F(TempDirTest, InitInstallsTheHooks) {
  ASSERT_TRUE(IO::Init("korvane"));
  EXPECT_NE(nullptr, IO::Printf);
  EXPECT_NE(nullptr, IO::PrintError);
  EXPECT_EQ(&NoPrint, IO::PrintStatus);
  EXPECT_EQ(&PrintMessageDialog, IO::PrintDialog);
  EXPECT_EQ(&FlushStandardOutput, IO::Flush);
  EXPECT_EQ(0, IO::PrintStatus("%s", "ignored"));
}

// Standard output into a pipe is fully buffered; the flush hook hands a
// progress block on at once, so a reader at the other end sees it while the
// run goes on.
TEST(OutputHooks, FlushHandsBufferedOutputToAPipe) {
  ASSERT_TRUE(IO::Init("korvane"));
  std::fflush(stdout);
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  const int saved = dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_GE(dup2(fds[1], STDOUT_FILENO), 0);
  ASSERT_EQ(0, fcntl(fds[0], F_SETFL, O_NONBLOCK));
  char buf[64];
  // No line end: also a line-buffered stream (a terminal) holds it.
  IO::Printf(" CYCLE %d:", 10);
  const ssize_t before = read(fds[0], buf, sizeof buf);
  IO::Flush();
  const ssize_t after = read(fds[0], buf, sizeof buf);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(before, -1) << "standard output into a pipe is buffered";
  ASSERT_EQ(after, 10);
  EXPECT_EQ(std::string(buf, 10), " CYCLE 10:");
}

TEST_F(TempDirTest, ProgvarFromPath) {
  touch("/bin2/fakeprog");
  touch("/bin3/fakeprog");
  touch("/bin4/fakeprog");
  fs::create_directories(root_ + "/bin1");
  fs::create_directories(root_ + "/elsewhere");
  fs::create_directories(root_ + "/bin5/fakeprog");  // a directory is no program
  fs::current_path(root_ + "/elsewhere");
  struct Case {
    std::string path;
    std::string progvar;
  };
  const std::vector<Case> cases = {
      {"/korvane-no-such-dir:" + root_ + "/bin1;" + root_ + "/bin2/:" + root_ + "/bin3",
       root_ + "/bin2/"},
      {root_ + "/bin5::" + root_ + "/bin3;;" + root_ + "/bin2", root_ + "/bin3/"},
      {root_ + "/bin1", root_ + "/bin1/"},  // no hit: the last candidate's folder
      {"", root_ + "/elsewhere/"},  // no candidate: argv0 against the current directory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ::setenv("PATH", c.path.c_str(), 1);
    IO::Init("fakeprog");
    EXPECT_EQ(c.progvar, progvar);
  }
  ::unsetenv("PATH");
  IO::Init("fakeprog");
  EXPECT_EQ(root_ + "/elsewhere/", progvar);
}

TEST_F(TempDirTest, ProgvarFromTheGivenPath) {
  touch("/sub/prog");
  touch("/elsewhere/prog");
  fs::current_path(root_);
  ::setenv("PATH", (root_ + "/elsewhere").c_str(), 1);
  IO::Init("sub/prog");  // names a file: PATH is not searched
  EXPECT_EQ(root_ + "/sub/", progvar);
  IO::Init("./sub/prog");
  EXPECT_EQ(root_ + "/sub/", progvar);
  IO::Init((root_ + "/sub/prog").c_str());
  EXPECT_EQ(root_ + "/sub/", progvar);
  // A path that names no file (a program deleted as it started) keeps its
  // folder: it is not looked for under a PATH entry.
  IO::Init((root_ + "/gone/prog").c_str());
  EXPECT_EQ(root_ + "/gone/", progvar);
  IO::Init("gone/prog");
  EXPECT_EQ(root_ + "/gone/", progvar);
}

TEST_F(TempDirTest, RealExecutableFoundThroughPath) {
  std::string exe = KORVANE_EXE;
  std::string dir = exe.substr(0, exe.rfind('/'));
  std::string name = exe.substr(exe.rfind('/') + 1);
  fs::current_path(root_);
  ::setenv("PATH", ("/usr/bin:" + dir).c_str(), 1);
  IO::Init(name.c_str());
  std::string expected = dir;
  IO::toAbsolutePath(expected, "");
  EXPECT_EQ(expected + "/", progvar);
}

TEST_F(TempDirTest, MissingCurrentDirectoryIsReported) {
  std::string gone = root_ + "/gone";
  fs::create_directories(gone);
  fs::current_path(gone);
  fs::remove(gone);
  IO::PrintError = capture;
  std::string p = "x.mem";
  EXPECT_FALSE(IO::toAbsolutePath(p, ""));
  EXPECT_EQ("x.mem", p);
  EXPECT_NE(std::string::npos, captured.find("current directory")) << captured;
  // An absolute base needs no current directory.
  captured.clear();
  EXPECT_TRUE(IO::toAbsolutePath(p, "/korvane-no-such-dir/run.prf"));
  EXPECT_EQ("/korvane-no-such-dir/x.mem", p);
  EXPECT_EQ("", captured);
}

TEST(Sprintf, LengthsAroundTheFirstBuffer) {
  for (size_t n : {0u, 10u, 1023u, 1024u, 1025u, 2047u, 2048u, 5000u, 100000u}) {
    SCOPED_TRACE(n);
    std::string text(n, 'k');
    for (size_t i = 0; i < n; i += 7) text[i] = static_cast<char>('0' + i % 10);
    std::string s = "stale";
    EXPECT_EQ(static_cast<int>(n), IO::Sprintf(s, "%s", text.c_str()));
    EXPECT_EQ(text, s);
  }
}

TEST(Sprintf, FormatsArgumentsEveryTry) {
  // The arguments are formatted afresh on the second try as well.
  std::string pad(1500, ' ');
  std::string s;
  int n = IO::Sprintf(s, "%d%s%5.2f|%s", 42, pad.c_str(), 3.14159, "end");
  EXPECT_EQ("42" + pad + " 3.14|end", s);
  EXPECT_EQ(static_cast<int>(s.size()), n);
}

TEST(Sprintf, EncodingErrorEndsAtOnce) {
  std::setlocale(LC_ALL, "C");
  const wchar_t bad[] = {0x100, 0};  // no byte form in the C locale
  std::string s = "stale";
  EXPECT_EQ(-1, IO::Sprintf(s, "%ls", bad));
  EXPECT_EQ("", s);
}

TEST(PrintIoError, MessagesPerCode) {
  IO::PrintError = capture;
  struct Case {
    int code;
    const char* text;
  };
  const std::vector<Case> cases = {
      {-4, "The input file was not found.\n /d/x%s.mem\n"},
      {-3, "The input file could not be opened.\n /d/x%s.mem\n\nPermission denied.\n"},
      {-2, "Invalid data!\n\n This file type is not supported.\n /d/x%s.mem\n"},
      {-1, "Invalid data!\n\n Check the format of the input file.\n /d/x%s.mem\n"},
      {0, ""},
      {-5, ""},
      {1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    captured.clear();
    IO::PrintIoError("/d/x%s.mem", c.code);  // the name is text, not a format
    EXPECT_EQ(c.text, captured);
  }
}

TEST_F(TempDirTest, CopyFileResults) {
  std::string bytes("a\r\nb\0c\xff", 7);
  bytes += std::string(200000, 'z');  // more than one block
  touch("/src.bin", bytes);
  EXPECT_EQ(0, IO::copyFile((root_ + "/src.bin").c_str(), (root_ + "/dst.bin").c_str()));
  EXPECT_EQ(bytes, slurp(root_ + "/dst.bin"));
  touch("/empty", "");
  EXPECT_EQ(0, IO::copyFile((root_ + "/empty").c_str(), (root_ + "/empty2").c_str()));
  EXPECT_EQ("", slurp(root_ + "/empty2"));
  EXPECT_EQ(-4, IO::copyFile((root_ + "/none").c_str(), (root_ + "/dst2").c_str()));
  EXPECT_EQ(-3, IO::copyFile((root_ + "/src.bin").c_str(), (root_ + "/no/dir/dst").c_str()));
  // Reading a directory fails after it opened; writing to a full device fails.
  EXPECT_EQ(-5, IO::copyFile(root_.c_str(), (root_ + "/dst3").c_str()));
  if (IO::FileExists("/dev/full") || access("/dev/full", W_OK) == 0) {
    EXPECT_EQ(-5, IO::copyFile((root_ + "/src.bin").c_str(), "/dev/full"));
  }
}

TEST_F(TempDirTest, MessageDialogReadsUntilAnAnswer) {
  struct Case {
    const char* input;
    int answer;
  };
  const std::vector<Case> cases = {
      {"-1\n-1 abc\n7\n", 7},
      {"3", 3},
      {"", -1},
      {"-1\n", -1},
      {"word\n", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    touch("/stdin.txt", c.input);
    ASSERT_NE(nullptr, std::freopen((root_ + "/stdin.txt").c_str(), "r", stdin));
    EXPECT_EQ(c.answer, PrintMessageDialog(0, "title", "%s", "Choose: "));
  }
}

}  // namespace
