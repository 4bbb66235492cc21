// The kept transform plans: the first run of a grid measures its plans and
// keeps them in the cache folder, later runs reuse them and repeat the first
// run's results to the bit; a cache that cannot be used or holds something
// else than plans costs the run nothing but one line on the screen.

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "example_run.h"
#include "program_run.h"
#include "tmpfs_mount.h"
#include "mem/engine/FFTPlans.h"
#include "test_files.h"

namespace {

using test_files::Count;
using test_files::ReadFile;
using test_files::WriteFile;

const char* const kResults[] = {".pgrid", ".fba", "_eps.raw"};
const char kEstimated[] = "FFT plans estimated, not measured: ";
const char kReplaced[] = "was not readable as FFTW wisdom; it has been replaced.\n";
const char kWaiting[] = "Waiting for another run to finish writing the FFT plan cache ";
const char kLeftLink[] = " is a symbolic link, which is left as it is.\n";
const char kNoCacheFolder[] =
    "FFT plans estimated, not measured: no cache folder (neither XDG_CACHE_HOME nor HOME names an absolute folder).\n";

// What a run leaves: its result files and its screen output without the
// elapsed times and without the line that says the run measures its plans,
// which is counted apart: a first run prints it, a later one does not.
struct Outcome {
  int status = -1;
  std::string screen;
  int measuring = 0;
  std::vector<std::string> files;
};

std::string WithoutTimes(const std::string& text) {
  static const std::regex time_line(R"((^[^\n]*= +[0-9.]+ s\n)|(^ *\( *[0-9]+ h +[0-9]+ m +[0-9]+ s\)\n))",
                                    std::regex::multiline);
  return std::regex_replace(text, time_line, "");
}

// A short run of the P1 example (transformed by FFT) in a scratch folder.
class PlanCache : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_files::MakeTempDir("korvane_plans");
    ASSERT_FALSE(dir_.empty());
    prf_ = example_run::WriteShortRun(dir_, "p1-two-atoms", 12);
    ASSERT_FALSE(prf_.empty());
  }
  void TearDown() override {
    // A folder that a case made read-only is removed all the same.
    std::system(("chmod -R u+rwx '" + dir_ + "' 2>/dev/null").c_str());
    test_files::RemoveDir(dir_);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Runs the program on three threads with `env` (shell words before the
  // program, e.g. "XDG_CACHE_HOME=..." or "env -u HOME").
  Outcome Run(const std::string& env) {
    const int rc = std::system(Command(dir_, prf_, env).c_str());
    Outcome o = Collected(dir_, prf_);
    o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return o;
  }
  // The same in the background, in `folder` on `prf`: the process started.
  static pid_t Start(const std::string& folder, const std::string& prf, const std::string& env) {
    const std::string cmd = Command(folder, prf, env);
    const pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);  // a group of its own, ended as one should it hang
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  // Waits (at most two minutes) for a run that Start began.
  static Outcome Finish(pid_t pid, const std::string& folder, const std::string& prf) {
    int rc = 0;
    pid_t done = 0;
    for (int i = 0; i < 1200 && (done = waitpid(pid, &rc, WNOHANG)) == 0; ++i) usleep(100000);
    if (done == 0) {
      kill(-pid, SIGKILL);
      waitpid(pid, &rc, 0);
    }
    Outcome o = Collected(folder, prf);
    o.status = done == pid && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return o;
  }
  static std::string Command(const std::string& folder, const std::string& prf, const std::string& env) {
    return "cd '" + folder + "' && " + env + " LC_ALL=C OMP_NUM_THREADS=3 '" + std::string(KORVANE_EXE) + "' '" + prf +
           "' </dev/null >screen.txt 2>&1";
  }
  // The screen and result files a run left in `folder`.
  static Outcome Collected(const std::string& folder, const std::string& prf) {
    Outcome o;
    const std::string screen = WithoutTimes(ReadFile(folder + "/screen.txt"));
    o.measuring = program_run::MeasuringLines(screen);
    o.screen = program_run::WithoutMeasuringLine(screen);
    const std::string stem = prf.substr(0, prf.rfind('.'));
    for (const char* suffix : kResults) o.files.push_back(ReadFile(stem + suffix));
    return o;
  }
  Outcome RunWithCache(const std::string& folder) { return Run("XDG_CACHE_HOME='" + folder + "'"); }

  // The files in folder/korvane but the lock file beside the wisdom.
  static std::vector<std::string> Kept(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir((folder + "/korvane").c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        const bool lock = name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0;
        if (name[0] != '.' && !lock) names.push_back(name);
      }
      closedir(d);
    }
    return names;
  }

  // The wisdom file `name` in `cache`, whose folder is made here (empty
  // when it cannot be).
  static std::string WisdomFileIn(const std::string& cache, const std::string& name) {
    if (std::system(("mkdir -p '" + cache + "/korvane'").c_str()) != 0) return "";
    return cache + "/korvane/" + name;
  }

  // A short run of the same data set on a 32^3 grid in `folder` (made
  // here): its conditions file.
  static std::string OtherGridRun(const std::string& folder) {
    mkdir(folder.c_str(), 0700);
    const std::string prf = example_run::WriteShortRun(folder, "p1-two-atoms", 12);
    const std::string data = folder + "/p1-two-atoms.mem";
    std::string text = ReadFile(data);
    const std::size_t at = text.find("\n1 1 24 24 24\n");
    if (prf.empty() || at == std::string::npos) return "";
    text.replace(at, 14, "\n1 1 32 32 32\n");
    WriteFile(data, text);
    return prf;
  }

  // The name of the wisdom file a run on this machine keeps.
  std::string WisdomName() {
    const std::string folder = Path("probe");
    EXPECT_EQ(0, RunWithCache(folder).status);
    const std::vector<std::string> names = Kept(folder);
    return names.size() == 1 ? names[0] : std::string("none");
  }

  std::string dir_;
  std::string prf_;
};

void ExpectSameResults(const Outcome& a, const Outcome& b) {
  ASSERT_EQ(a.files.size(), b.files.size());
  for (std::size_t i = 0; i < a.files.size(); ++i) {
    EXPECT_FALSE(a.files[i].empty()) << kResults[i];
    EXPECT_TRUE(a.files[i] == b.files[i]) << kResults[i] << " differs between the runs";
  }
  EXPECT_EQ(a.screen, b.screen);
}

// The first run measures and keeps its plans, and already uses the kept
// ones: a later run reads them without measuring (the file stays as it is)
// and gives the same bits. A run on another thread count adds its own plans
// and leaves those of the first.
TEST_F(PlanCache, FirstRunKeepsItsPlansAndLaterRunsRepeatIt) {
  const std::string cache = Path("cache");
  const Outcome first = RunWithCache(cache);
  ASSERT_EQ(0, first.status) << first.screen;
  EXPECT_EQ(1, first.measuring);
  EXPECT_EQ(std::string::npos, first.screen.find("FFT plan")) << first.screen;
  EXPECT_NE(std::string::npos, first.screen.find("Use FFT routine.")) << first.screen;
  const std::vector<std::string> names = Kept(cache);
  ASSERT_EQ(1u, names.size());
  EXPECT_EQ(0u, names[0].rfind("fftw-wisdom-", 0)) << names[0];
  const std::string wisdom_file = cache + "/korvane/" + names[0];
  const std::string wisdom = ReadFile(wisdom_file);
  EXPECT_EQ(0u, wisdom.rfind("(fftw-3", 0)) << wisdom.substr(0, 80);

  const Outcome second = RunWithCache(cache);
  ASSERT_EQ(0, second.status) << second.screen;
  EXPECT_EQ(0, second.measuring) << "the second run said it measures";
  ExpectSameResults(first, second);
  EXPECT_TRUE(wisdom == ReadFile(wisdom_file)) << "the second run measured again";

  const std::string two_threads = "cd '" + dir_ + "' && XDG_CACHE_HOME='" + cache + "' LC_ALL=C OMP_NUM_THREADS=2 '" +
                                  std::string(KORVANE_EXE) + "' '" + prf_ + "' </dev/null >/dev/null 2>&1";
  ASSERT_EQ(0, std::system(two_threads.c_str()));
  const std::string both = ReadFile(wisdom_file);
  EXPECT_GT(both.size(), wisdom.size());
  const Outcome third = RunWithCache(cache);
  EXPECT_EQ(0, third.measuring);
  ExpectSameResults(first, third);
  EXPECT_TRUE(both == ReadFile(wisdom_file)) << "the plans of three threads were lost";
  EXPECT_EQ(1u, Kept(cache).size()) << "a temporary file was left behind";
  struct stat lock;
  ASSERT_EQ(0, lstat((wisdom_file + ".lock").c_str(), &lock));
  EXPECT_TRUE(S_ISREG(lock.st_mode));
  EXPECT_EQ(0600u, lock.st_mode & 0777u);
}

// A cache that cannot be written: the run estimates its plans, says so in
// one line, and repeats itself.
struct Unusable {
  const char* name;
  // Prepares the case in the scratch folder dir; returns the shell words
  // that set the environment. `wisdom` is the name of the wisdom file.
  std::string (*prepare)(const std::string& dir, const std::string& wisdom);
};

const Unusable kUnusable[] = {
    {"FileInPlaceOfTheCacheFolder",
     [](const std::string& dir, const std::string&) {
       WriteFile(dir + "/cache", "a file\n");
       return "XDG_CACHE_HOME='" + dir + "/cache'";
     }},
    {"FileInPlaceOfTheProgramsFolder",
     [](const std::string& dir, const std::string&) {
       mkdir((dir + "/cache").c_str(), 0700);
       WriteFile(dir + "/cache/korvane", "a file\n");
       return "XDG_CACHE_HOME='" + dir + "/cache'";
     }},
    {"FolderInPlaceOfTheWisdomFile",
     [](const std::string& dir, const std::string& wisdom) {
       std::system(("mkdir -p '" + dir + "/cache/korvane/" + wisdom + "'").c_str());
       return "XDG_CACHE_HOME='" + dir + "/cache'";
     }},
    {"PipeInPlaceOfTheWisdomFile",
     [](const std::string& dir, const std::string& wisdom) {
       std::system(("mkdir -p '" + dir + "/cache/korvane' && mkfifo '" + dir + "/cache/korvane/" + wisdom + "'").c_str());
       return "XDG_CACHE_HOME='" + dir + "/cache'";
     }},
    // A wisdom file the user may not write is not replaced. Root may write
    // it, as a shell's `>` does: as root the runs are made as nobody.
    {"ReadOnlyWisdomFile",
     [](const std::string& dir, const std::string& wisdom) {
       const std::string file = dir + "/cache/korvane/" + wisdom;
       std::system(("mkdir -p '" + dir + "/cache/korvane'").c_str());
       WriteFile(file, "not wisdom\n");
       chmod(file.c_str(), 0444);
       const std::string cache = "XDG_CACHE_HOME='" + dir + "/cache'";
       if (geteuid() != 0) return cache;
       std::system(("chown -R 65534:65534 '" + dir + "'").c_str());
       return "setpriv --reuid=65534 --regid=65534 --clear-groups env " + cache;
     }},
    {"FolderThatCannotBeMade", [](const std::string&, const std::string&) {
       return std::string("XDG_CACHE_HOME=/proc/korvane-no-such-cache");
     }},
    {"NoCacheFolderNamed", [](const std::string&, const std::string&) {
       return std::string("env -u XDG_CACHE_HOME -u HOME");
     }},
};

class UnusableCache : public PlanCache, public ::testing::WithParamInterface<Unusable> {};

TEST_P(UnusableCache, RunEstimatesSaysSoOnceAndRepeatsItself) {
  const std::string env = GetParam().prepare(dir_, WisdomName());
  const Outcome first = Run(env);
  ASSERT_EQ(0, first.status) << first.screen;
  EXPECT_EQ(1, Count(first.screen, kEstimated)) << first.screen;
  EXPECT_EQ(1, Count(first.screen, "FFT plan")) << first.screen;
  EXPECT_EQ(0, first.measuring) << "a run that cannot keep its plans measures nothing";
  const Outcome second = Run(env);
  ASSERT_EQ(0, second.status) << second.screen;
  ExpectSameResults(first, second);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusableCache, ::testing::ValuesIn(kUnusable),
                         [](const ::testing::TestParamInfo<Unusable>& i) { return std::string(i.param.name); });

// A cache folder on a file system without room for the file the run would
// write (the kept plans and what a grid's plans add, beside the kept file
// until the rename) is found before the measuring: the run estimates at
// once with its one line, leaves the kept file as it was and repeats
// itself. With room the run measures and keeps its plans. The cache folder
// is a small tmpfs; without root the case is skipped.
struct NoRoom {
  const char* name;
  unsigned long long pages;
  int inodes;            // of the file system; 0: the default
  bool kept_other;       // the plans of another grid kept there first
  long long free_pages;  // filled up to this many free blocks; -1: not filled
  bool no_inodes;        // its inodes used up
  const char* reason;    // of the line, a pattern; null: the plans are measured and kept
};

void PrintTo(const NoRoom& c, std::ostream* os) { *os << c.name; }

// The reasons are patterns: the room the plans are counted at follows from
// the grid and the thread count, and beside kept plans from their size.
const NoRoom kNoRoom[] = {
    {"Full", 16, 0, false, 0, false, R"(it needs \d+ KB, its file system is full)"},
    // The kept file holds its blocks until the new one has replaced it.
    {"FullBesideKeptPlans", 16, 0, true, 0, false, R"(it needs \d+ KB, its file system is full)"},
    // Some room, less than the plans take: said in figures.
    {"SomeRoomLeft", 16, 0, false, 1, false, R"(it needs \d+ KB, its file system has 4 KB free)"},
    {"NoFreeInodes", 16, 16, false, -1, true, "it needs 1 new file, its file system has no free inodes"},
    {"RoomForThePlans", 16, 0, true, -1, false, nullptr},
};

class CacheWithoutRoom : public PlanCache, public ::testing::WithParamInterface<NoRoom> {};

TEST_P(CacheWithoutRoom, FoundBeforeMeasuring) {
  const NoRoom& c = GetParam();
  const std::string wisdom = WisdomName();
  tmpfs_mount::Tmpfs fs;
  const std::string why = fs.Mount(dir_, c.pages, c.inodes);
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string cache = fs.Dir();
  const std::string wisdom_file = WisdomFileIn(cache, wisdom);
  ASSERT_FALSE(wisdom_file.empty());
  if (c.kept_other) {
    const std::string other_prf = OtherGridRun(Path("other"));
    ASSERT_FALSE(other_prf.empty());
    const Outcome other = Finish(Start(Path("other"), other_prf, "XDG_CACHE_HOME='" + cache + "'"), Path("other"),
                                 other_prf);
    ASSERT_EQ(0, other.status) << other.screen;
  }
  if (c.free_pages >= 0) {
    struct statvfs st {};
    ASSERT_EQ(0, statvfs(cache.c_str(), &st));
    ASSERT_GE(st.f_bavail, static_cast<unsigned long long>(c.free_pages));
    WriteFile(cache + "/fill", std::string((st.f_bavail - c.free_pages) * tmpfs_mount::kPage, 'x'));
  }
  for (int i = 0; c.no_inodes; ++i) {
    const int fd = open((cache + "/inode" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) break;
    close(fd);
  }
  const std::string kept = ReadFile(wisdom_file);

  const Outcome first = RunWithCache(cache);
  ASSERT_EQ(0, first.status) << first.screen;
  // The wisdom file alone, where one is kept.
  const std::size_t files = kept.empty() && c.reason != nullptr ? 0 : 1;
  EXPECT_EQ(files, Kept(cache).size()) << "a temporary file was left behind";
  if (c.reason == nullptr) {
    EXPECT_EQ(1, first.measuring);
    EXPECT_EQ(std::string::npos, first.screen.find("FFT plan")) << first.screen;
    EXPECT_GT(ReadFile(wisdom_file).size(), kept.size()) << "the plans were not kept";
    return;
  }
  EXPECT_EQ(0, first.measuring) << "a run whose plans cannot be kept measures nothing";
  EXPECT_EQ(1, Count(first.screen, "FFT plan")) << first.screen;
  const std::string head = std::string(kEstimated) + "the plan cache " + wisdom_file + " cannot be written (";
  ASSERT_EQ(1, Count(first.screen, head)) << first.screen;
  const std::size_t from = first.screen.find(head) + head.size();
  const std::string reason = first.screen.substr(from, first.screen.find(").\n", from) - from);
  EXPECT_TRUE(std::regex_match(reason, std::regex(c.reason))) << first.screen;
  EXPECT_TRUE(ReadFile(wisdom_file) == kept) << "the kept plans changed";
  const Outcome second = RunWithCache(cache);
  ASSERT_EQ(0, second.status) << second.screen;
  ExpectSameResults(first, second);
}

INSTANTIATE_TEST_SUITE_P(Cases, CacheWithoutRoom, ::testing::ValuesIn(kNoRoom),
                         [](const ::testing::TestParamInfo<NoRoom>& i) { return std::string(i.param.name); });

// A lock that cannot be used does not lock the cache out: the run keeps
// its plans without the lock, says so in one line and leaves the lock path
// as it is; the next run reads the plans without measuring and repeats it.
struct UnusableLock {
  const char* name;
  // Prepares the lock path `lock` in the scratch folder dir; returns the
  // shell words to put before the program and the reason the line gives.
  std::pair<std::string, std::string> (*prepare)(const std::string& dir, const std::string& lock);
};

const UnusableLock kUnusableLocks[] = {
    {"LinkInPlaceOfTheLockFile",
     [](const std::string& dir, const std::string& lock) {
       symlink((dir + "/elsewhere").c_str(), lock.c_str());
       return std::make_pair(std::string(), std::string("a symbolic link"));
     }},
    {"FolderInPlaceOfTheLockFile",
     [](const std::string&, const std::string& lock) {
       mkdir(lock.c_str(), 0700);
       return std::make_pair(std::string(), std::string("Is a directory"));
     }},
    {"PipeInPlaceOfTheLockFile",
     [](const std::string&, const std::string& lock) {
       mkfifo(lock.c_str(), 0600);
       return std::make_pair(std::string(), std::string("not a regular file"));
     }},
    // A sanitized build's runtime would refuse to come after the preloaded
    // library.
    {"FileSystemWithoutFlock", [](const std::string&, const std::string&) {
       return std::make_pair("LD_PRELOAD='" + std::string(KORVANE_FLOCK_UNSUPPORTED) +
                                 "' ASAN_OPTIONS=verify_asan_link_order=0",
                             std::string("Function not implemented"));
     }},
};

class UnusableLockFile : public PlanCache, public ::testing::WithParamInterface<UnusableLock> {};

TEST_P(UnusableLockFile, RunKeepsItsPlansWithoutTheLock) {
  const std::string cache = Path("cache");
  const std::string wisdom_file = WisdomFileIn(cache, WisdomName());
  ASSERT_FALSE(wisdom_file.empty());
  const std::string lock = wisdom_file + ".lock";
  const auto prepared = GetParam().prepare(dir_, lock);
  struct stat before;
  ASSERT_TRUE(!prepared.first.empty() || lstat(lock.c_str(), &before) == 0);
  const std::string env = prepared.first + " XDG_CACHE_HOME='" + cache + "'";

  const Outcome first = Run(env);
  ASSERT_EQ(0, first.status) << first.screen;
  EXPECT_EQ(1, Count(first.screen, "The FFT plan cache " + wisdom_file + " was written without its lock (" + lock +
                                       ": " + prepared.second +
                                       "); runs that write it at the same time may drop each other's plans.\n"))
      << first.screen;
  EXPECT_EQ(1, Count(first.screen, "FFT plan")) << first.screen;
  EXPECT_EQ(1, first.measuring);
  const std::string wisdom = ReadFile(wisdom_file);
  EXPECT_EQ(0u, wisdom.rfind("(fftw-3", 0)) << "the plans were not kept";
  EXPECT_EQ(1u, Kept(cache).size()) << "a temporary file was left behind";

  const Outcome second = Run(env);
  ASSERT_EQ(0, second.status) << second.screen;
  EXPECT_EQ(std::string::npos, second.screen.find("FFT plan")) << second.screen;
  EXPECT_EQ(0, second.measuring);
  EXPECT_TRUE(first.files == second.files) << "the next run did not repeat the first";
  EXPECT_TRUE(wisdom == ReadFile(wisdom_file)) << "the next run measured again";
  struct stat after;
  if (prepared.first.empty()) {
    ASSERT_EQ(0, lstat(lock.c_str(), &after));
    EXPECT_EQ(before.st_mode, after.st_mode) << "the lock path was replaced";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusableLockFile, ::testing::ValuesIn(kUnusableLocks),
                         [](const ::testing::TestParamInfo<UnusableLock>& i) { return std::string(i.param.name); });

// A wisdom file that is not (whole) FFTW wisdom is set aside with one line
// and replaced by the plans of this run, which the next run then repeats.
struct Corrupt {
  const char* name;
  std::string (*spoil)(const std::string& wisdom);
};

const Corrupt kCorrupt[] = {
    {"Text", [](const std::string&) { return std::string("not wisdom at all\n"); }},
    {"Empty", [](const std::string&) { return std::string(); }},
    {"CutShort", [](const std::string& w) { return w.substr(0, w.size() / 2); }},
    {"NulByte", [](const std::string& w) { return w.substr(0, 40) + std::string(1, '\0') + w.substr(41); }},
};

class CorruptCache : public PlanCache, public ::testing::WithParamInterface<Corrupt> {};

TEST_P(CorruptCache, IsReplacedWithOneLine) {
  const std::string cache = Path("cache");
  ASSERT_EQ(0, RunWithCache(cache).status);
  const std::vector<std::string> names = Kept(cache);
  ASSERT_EQ(1u, names.size());
  const std::string wisdom_file = cache + "/korvane/" + names[0];
  const std::string spoilt = GetParam().spoil(ReadFile(wisdom_file));
  WriteFile(wisdom_file, spoilt);

  const Outcome replaced = RunWithCache(cache);
  ASSERT_EQ(0, replaced.status) << replaced.screen;
  EXPECT_EQ(1, Count(replaced.screen, "FFT plan")) << replaced.screen;
  EXPECT_EQ(1, Count(replaced.screen, kReplaced)) << replaced.screen;
  EXPECT_EQ(1, replaced.measuring);
  const std::string wisdom = ReadFile(wisdom_file);
  EXPECT_EQ(0u, wisdom.rfind("(fftw-3", 0)) << wisdom.substr(0, 80);
  EXPECT_EQ(std::string::npos, wisdom.find('\0'));

  const Outcome later = RunWithCache(cache);
  ASSERT_EQ(0, later.status) << later.screen;
  EXPECT_EQ(std::string::npos, later.screen.find("FFT plan")) << later.screen;
  EXPECT_EQ(0, later.measuring);
  EXPECT_TRUE(replaced.files == later.files) << "the run after the replacement differs";
  EXPECT_TRUE(wisdom == ReadFile(wisdom_file));
}

INSTANTIATE_TEST_SUITE_P(Cases, CorruptCache, ::testing::ValuesIn(kCorrupt),
                         [](const ::testing::TestParamInfo<Corrupt>& i) { return std::string(i.param.name); });

// The lock beside a wisdom file, held by the test as another run of the
// program holds it while it merges and renames. Not inherited by the runs
// the test starts: an inherited copy would keep it held after Release.
class HeldLock {
 public:
  explicit HeldLock(const std::string& wisdom_file)
      : fd_(open((wisdom_file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    held_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~HeldLock() { Release(); }
  bool held() const { return held_; }
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    held_ = false;
  }

 private:
  int fd_;
  bool held_ = false;
};

// Whether `text` stands in the file within `seconds`.
bool AppearsWithin(const std::string& file, const std::string& text, int seconds) {
  for (int i = 0; i < 10 * seconds; ++i) {
    if (ReadFile(file).find(text) != std::string::npos) return true;
    usleep(100000);
  }
  return false;
}

// The screen without the line that told of the wait, to compare with a
// run that did not wait.
Outcome WithoutWaiting(Outcome o) {
  const std::size_t at = o.screen.find(kWaiting);
  if (at != std::string::npos) o.screen.erase(at, o.screen.find('\n', at) + 1 - at);
  return o;
}

// A run that finds the cache locked measures, says once that it waits, and
// when the lock is free merges what the other run kept meanwhile (here the
// plans of a 32^3 grid, put in place as that run's rename would): the file
// then holds both grids' plans, and a later run of each grid reads them,
// writes nothing and repeats its first run.
TEST_F(PlanCache, RunWaitsForTheLockAndKeepsWhatAnotherRunKeptMeanwhile) {
  const std::string other_dir = Path("other");
  const std::string other_prf = OtherGridRun(other_dir);
  ASSERT_FALSE(other_prf.empty());
  const std::string other_cache = Path("other-cache");
  const Outcome other_first = Finish(Start(other_dir, other_prf, "XDG_CACHE_HOME='" + other_cache + "'"),
                                     other_dir, other_prf);
  ASSERT_EQ(0, other_first.status) << other_first.screen;
  const std::vector<std::string> names = Kept(other_cache);
  ASSERT_EQ(1u, names.size());

  const std::string cache = Path("cache");
  const std::string env = "XDG_CACHE_HOME='" + cache + "'";
  const std::string wisdom_file = WisdomFileIn(cache, names[0]);
  ASSERT_FALSE(wisdom_file.empty());
  HeldLock lock(wisdom_file);
  ASSERT_TRUE(lock.held());
  const pid_t run = Start(dir_, prf_, env);
  ASSERT_GT(run, 0);
  EXPECT_TRUE(AppearsWithin(Path("screen.txt"), kWaiting, 15)) << ReadFile(Path("screen.txt"));
  EXPECT_EQ(0, waitpid(run, nullptr, WNOHANG)) << "the run ended while the cache was locked";
  WriteFile(wisdom_file, ReadFile(other_cache + "/korvane/" + names[0]));
  lock.Release();
  const Outcome first = Finish(run, dir_, prf_);
  ASSERT_EQ(0, first.status) << first.screen;
  EXPECT_EQ(1, Count(first.screen, kWaiting)) << first.screen;
  EXPECT_EQ(1, Count(first.screen, "FFT plan")) << first.screen;
  const std::string both = ReadFile(wisdom_file);

  ExpectSameResults(WithoutWaiting(first), Run(env));
  ExpectSameResults(other_first, Finish(Start(other_dir, other_prf, env), other_dir, other_prf));
  EXPECT_TRUE(both == ReadFile(wisdom_file)) << "a later run measured again";
  EXPECT_EQ(1u, Kept(cache).size()) << "a temporary file was left behind";
}

// Two first runs of different grids started at once on one empty cache,
// both held at the lock until both have measured: each keeps its plans,
// and a later run of each grid repeats its first run.
TEST_F(PlanCache, TwoFirstRunsAtOnceBothKeepTheirPlans) {
  const std::string other_dir = Path("other");
  const std::string other_prf = OtherGridRun(other_dir);
  ASSERT_FALSE(other_prf.empty());
  const std::string cache = Path("cache");
  const std::string env = "XDG_CACHE_HOME='" + cache + "'";
  const std::string wisdom_file = WisdomFileIn(cache, WisdomName());
  ASSERT_FALSE(wisdom_file.empty());
  HeldLock lock(wisdom_file);
  ASSERT_TRUE(lock.held());
  const pid_t one = Start(dir_, prf_, env);
  const pid_t two = Start(other_dir, other_prf, env);
  ASSERT_GT(one, 0);
  ASSERT_GT(two, 0);
  EXPECT_TRUE(AppearsWithin(Path("screen.txt"), kWaiting, 15));
  EXPECT_TRUE(AppearsWithin(other_dir + "/screen.txt", kWaiting, 15));
  lock.Release();
  const Outcome first_one = Finish(one, dir_, prf_);
  const Outcome first_two = Finish(two, other_dir, other_prf);
  ASSERT_EQ(0, first_one.status) << first_one.screen;
  ASSERT_EQ(0, first_two.status) << first_two.screen;
  const std::string both = ReadFile(wisdom_file);

  ExpectSameResults(WithoutWaiting(first_one), Run(env));
  ExpectSameResults(WithoutWaiting(first_two), Finish(Start(other_dir, other_prf, env), other_dir, other_prf));
  EXPECT_TRUE(both == ReadFile(wisdom_file)) << "the plans of one run were lost";
}

// A lock that is never given up costs a bounded wait: the run then
// estimates its plans with one line, writes nothing, and gives the results
// of a run without a cache.
TEST_F(PlanCache, LockNeverGivenUpBoundsTheWait) {
  const std::string cache = Path("cache");
  const std::string wisdom_file = WisdomFileIn(cache, WisdomName());
  ASSERT_FALSE(wisdom_file.empty());
  HeldLock lock(wisdom_file);
  ASSERT_TRUE(lock.held());
  const Outcome waited = Run("XDG_CACHE_HOME='" + cache + "'");
  ASSERT_EQ(0, waited.status) << waited.screen;
  EXPECT_EQ(1, Count(waited.screen, kWaiting)) << waited.screen;
  EXPECT_EQ(1, Count(waited.screen, std::string(kEstimated) + "the plan cache " + wisdom_file +
                                        " stayed locked by another run for 20 s.\n"))
      << waited.screen;
  struct stat st;
  EXPECT_NE(0, lstat(wisdom_file.c_str(), &st)) << "the locked cache was written";
  EXPECT_TRUE(Kept(cache).empty());
  lock.Release();
  EXPECT_TRUE(Run("env -u XDG_CACHE_HOME -u HOME").files == waited.files) << "not the plans of a run without cache";
}

// A wisdom file that is a symbolic link is never replaced, nor the file it
// names: the run says so in one line, estimates its plans and repeats
// itself.
struct Linked {
  const char* name;
  const char* target;  // in the scratch folder
  const char* content;  // null: no such file
};

const Linked kLinked[] = {
    {"ToAUsersFile", "notes.txt", "my own notes, not wisdom\n"},
    {"ToNothing", "no-such-file", nullptr},
};

class LinkedCache : public PlanCache, public ::testing::WithParamInterface<Linked> {};

TEST_P(LinkedCache, IsLeftAsItIsWithOneLine) {
  const std::string cache = Path("cache");
  const std::string wisdom_file = WisdomFileIn(cache, WisdomName());
  ASSERT_FALSE(wisdom_file.empty());
  const std::string target = Path(GetParam().target);
  if (GetParam().content != nullptr) WriteFile(target, GetParam().content);
  ASSERT_EQ(0, symlink(target.c_str(), wisdom_file.c_str()));

  const Outcome first = RunWithCache(cache);
  ASSERT_EQ(0, first.status) << first.screen;
  EXPECT_EQ(1, Count(first.screen, std::string(kEstimated) + "the plan cache " + wisdom_file + kLeftLink))
      << first.screen;
  EXPECT_EQ(1, Count(first.screen, "FFT plan")) << first.screen;
  struct stat st;
  ASSERT_EQ(0, lstat(wisdom_file.c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
  if (GetParam().content != nullptr)
    EXPECT_EQ(GetParam().content, ReadFile(target)) << "the file the link names was replaced";
  else
    EXPECT_NE(0, lstat(target.c_str(), &st)) << "a file was written through the link";
  EXPECT_EQ(1u, Kept(cache).size()) << "a temporary file was left behind";
  ExpectSameResults(first, RunWithCache(cache));
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkedCache, ::testing::ValuesIn(kLinked),
                         [](const ::testing::TestParamInfo<Linked>& i) { return std::string(i.param.name); });

// A link to wisdom kept elsewhere is read through: the plans it holds are
// used (the run repeats the one that kept them there); plans it lacks are
// estimated with the line, and the wisdom it names stays as it is.
TEST_F(PlanCache, LinkToKeptWisdomIsReadButNotReplaced) {
  const std::string elsewhere = Path("elsewhere");
  const Outcome kept = RunWithCache(elsewhere);
  ASSERT_EQ(0, kept.status) << kept.screen;
  const std::vector<std::string> names = Kept(elsewhere);
  ASSERT_EQ(1u, names.size());
  const std::string target = elsewhere + "/korvane/" + names[0];
  const std::string wisdom = ReadFile(target);
  const std::string cache = Path("cache");
  const std::string wisdom_file = WisdomFileIn(cache, names[0]);
  ASSERT_FALSE(wisdom_file.empty());
  ASSERT_EQ(0, symlink(target.c_str(), wisdom_file.c_str()));

  ExpectSameResults(kept, RunWithCache(cache));
  const std::string two_threads = "cd '" + dir_ + "' && XDG_CACHE_HOME='" + cache + "' LC_ALL=C OMP_NUM_THREADS=2 '" +
                                  std::string(KORVANE_EXE) + "' '" + prf_ + "' </dev/null >screen.txt 2>&1";
  ASSERT_EQ(0, std::system(two_threads.c_str()));
  EXPECT_EQ(1, Count(ReadFile(Path("screen.txt")), kLeftLink)) << ReadFile(Path("screen.txt"));
  EXPECT_TRUE(wisdom == ReadFile(target)) << "the wisdom the link names was replaced";
  struct stat st;
  ASSERT_EQ(0, lstat(wisdom_file.c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Only an absolute XDG_CACHE_HOME or HOME names the cache folder: a relative
// one would put the cache under whatever folder a run starts in.
struct CacheEnvironment {
  const char* name;
  const char* xdg;   // null: unset
  const char* home;  // null: unset
  const char* base;  // the folder the cache goes under; null: no cache
};

const CacheEnvironment kEnvironments[] = {
    {"NeitherSet", nullptr, nullptr, nullptr},
    {"BothEmpty", "", "", nullptr},
    {"RelativeHome", nullptr, "home", nullptr},
    {"DotHome", nullptr, ".", nullptr},
    {"RelativeXdgAndRelativeHome", "cache", "home", nullptr},
    {"RelativeXdgAndAbsoluteHome", "cache", "/home/user", "/home/user/.cache"},
    {"EmptyXdgAndAbsoluteHome", "", "/home/user", "/home/user/.cache"},
    {"AbsoluteXdgAndRelativeHome", "/var/cache/", "home", "/var/cache"},
};

class CacheFolderFromEnvironment : public ::testing::TestWithParam<CacheEnvironment> {
 protected:
  static void Set(const char* name, const char* value) {
    if (value == nullptr)
      unsetenv(name);
    else
      setenv(name, value, 1);
  }
};

TEST_P(CacheFolderFromEnvironment, NamesOnlyAnAbsoluteFolder) {
  const CacheEnvironment& c = GetParam();
  const char* old_xdg = std::getenv("XDG_CACHE_HOME");
  const char* old_home = std::getenv("HOME");
  const std::string xdg = old_xdg != nullptr ? old_xdg : "", home = old_home != nullptr ? old_home : "";
  Set("XDG_CACHE_HOME", c.xdg);
  Set("HOME", c.home);
  const std::string path = PlanCachePath();
  Set("XDG_CACHE_HOME", old_xdg != nullptr ? xdg.c_str() : nullptr);
  Set("HOME", old_home != nullptr ? home.c_str() : nullptr);
  if (c.base == nullptr)
    EXPECT_EQ("", path);
  else
    EXPECT_EQ(0u, path.rfind(std::string(c.base) + "/korvane/fftw-wisdom-", 0)) << path;
}

INSTANTIATE_TEST_SUITE_P(Cases, CacheFolderFromEnvironment, ::testing::ValuesIn(kEnvironments),
                         [](const ::testing::TestParamInfo<CacheEnvironment>& i) { return std::string(i.param.name); });

// A whole run with a relative HOME and no XDG_CACHE_HOME: nothing is made
// under the folder it starts in, and the line gives the true reason.
TEST_F(PlanCache, RelativeHomeMakesNoCacheInTheWorkingFolder) {
  const Outcome run = Run("env -u XDG_CACHE_HOME HOME=home");
  ASSERT_EQ(0, run.status) << run.screen;
  EXPECT_EQ(1, Count(run.screen, kNoCacheFolder)) << run.screen;
  EXPECT_EQ(1, Count(run.screen, "FFT plan")) << run.screen;
  struct stat st;
  EXPECT_NE(0, lstat(Path("home").c_str(), &st)) << "a cache was made under the working folder";
}

}  // namespace
