// A result name that holds a device or a pipe when ReplacingFile looks at it
// but something else by the time it opens it (another process swapped it in
// between): what was opened is not written in place. The swap is made
// deterministic by the open below, which stands in for the C library's in
// this test program and swaps the name just before it opens it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "base/ReplacingFile.h"
#include "test_files.h"

namespace {

// The name whose opening swaps it first, what the swap does, and how many
// openings still swap.
std::string g_swapped_name;
std::function<void()> g_swap;
int g_swaps_left = 0;

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if (g_swaps_left > 0 && g_swapped_name == path) {
    --g_swaps_left;
    g_swap();
  }
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

namespace {

using test_files::ReadFile;
using test_files::WriteFile;

// Puts a link to `target` at `name` in one step, as a rename does.
void LinkInPlace(const std::string& name, const std::string& target) {
  const std::string made = name + ".new";
  unlink(made.c_str());
  if (symlink(target.c_str(), made.c_str()) == 0) rename(made.c_str(), name.c_str());
}

struct SwapCase {
  const char* name;
  // Makes what stands at the name when it is looked at.
  std::function<void(const std::string& path)> make;
  // What the swap puts there; it swaps at `swaps` openings.
  std::function<void(const std::string& path)> swap;
  int swaps;
  const char* why;  // Failure() after the write; "" when written
  // Checks what the name holds after the write.
  std::function<void(const std::string& path)> check;
};

void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }

const char kEarlier[] = "earlier contents, longer than the new ones\n";

const SwapCase kSwaps[] = {
    // Written in place, the regular file would keep the end of its old
    // contents: it is replaced whole, as any regular file at a result name.
    {"PipeSwappedForARegularFile", [](const std::string& p) { ASSERT_EQ(0, mkfifo(p.c_str(), 0644)); },
     [](const std::string& p) {
       WriteFile(p + ".regular", kEarlier);
       rename((p + ".regular").c_str(), p.c_str());
     },
     1, "",
     [](const std::string& p) {
       struct stat st {};
       ASSERT_EQ(0, lstat(p.c_str(), &st));
       EXPECT_TRUE(S_ISREG(st.st_mode));
       EXPECT_EQ(ReadFile(p), "new\n");
     }},
    // Another device is looked at again and written as the device it is.
    {"DeviceSwappedForAnother", [](const std::string& p) { LinkInPlace(p, "/dev/null"); },
     [](const std::string& p) { LinkInPlace(p, "/dev/zero"); }, 1, "",
     [](const std::string& p) {
       char text[64] = {};
       EXPECT_GT(readlink(p.c_str(), text, sizeof text - 1), 0);
       EXPECT_STREQ(text, "/dev/zero");
     }},
    // A name that changes at every opening is not written.
    {"NameThatKeepsChanging", [](const std::string& p) { LinkInPlace(p, "/dev/null"); },
     [](const std::string& p) {
       char text[64] = {};
       readlink(p.c_str(), text, sizeof text - 1);
       LinkInPlace(p, std::string(text) == "/dev/null" ? "/dev/zero" : "/dev/null");
     },
     100, "a name that changed while it was opened",
     [](const std::string& p) {
       struct stat st {};
       ASSERT_EQ(0, lstat(p.c_str(), &st));
       EXPECT_TRUE(S_ISLNK(st.st_mode));
     }},
};

class SwappedBetweenLookAndOpen : public ::testing::TestWithParam<SwapCase> {
 protected:
  void SetUp() override {
    dir_ = test_files::MakeTempDir("korvane_swap");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    g_swaps_left = 0;
    test_files::RemoveDir(dir_);
  }
  std::string dir_;
};

TEST_P(SwappedBetweenLookAndOpen, IsNotWrittenInPlace) {
  const SwapCase& c = GetParam();
  const std::string path = dir_ + "/x.out";
  c.make(path);
  g_swapped_name = path;
  g_swap = [&c, &path] { c.swap(path); };
  g_swaps_left = c.swaps;

  ReplacingFile file(path);
  FILE* f = file.Open();
  if (f != nullptr) std::fputs("new\n", f);
  const bool written = f != nullptr && file.Commit();
  g_swaps_left = 0;
  EXPECT_EQ(written, std::string(c.why).empty()) << file.Failure();
  EXPECT_EQ(file.Failure(), c.why);
  c.check(path);
  EXPECT_TRUE(test_files::TemporaryFiles(dir_).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SwappedBetweenLookAndOpen, ::testing::ValuesIn(kSwaps),
                         [](const ::testing::TestParamInfo<SwapCase>& info) { return std::string(info.param.name); });

}  // namespace
