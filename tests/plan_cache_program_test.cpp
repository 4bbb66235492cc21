// The kept transform plans: the first run of a grid measures its plans and
// keeps them in the cache folder, later runs reuse them and repeat the first
// run's results to the bit; a cache that cannot be used or holds something
// else than plans costs the run nothing but one line on the screen.

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "example_run.h"
#include "test_files.h"

namespace {

using test_files::Count;
using test_files::ReadFile;
using test_files::WriteFile;

const char* const kResults[] = {".pgrid", ".fba", "_eps.raw"};
const char kEstimated[] = "FFT plans estimated, not measured: ";
const char kReplaced[] = "was not readable as FFTW wisdom; it has been replaced.\n";

// What a run leaves: its result files and its screen output without the
// elapsed times.
struct Outcome {
  int status = -1;
  std::string screen;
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
    const std::string cmd = "cd '" + dir_ + "' && " + env + " LC_ALL=C OMP_NUM_THREADS=3 '" +
                            std::string(KORVANE_EXE) + "' '" + prf_ + "' </dev/null >screen.txt 2>&1";
    const int rc = std::system(cmd.c_str());
    Outcome o;
    o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    o.screen = WithoutTimes(ReadFile(Path("screen.txt")));
    const std::string stem = prf_.substr(0, prf_.rfind('.'));
    for (const char* suffix : kResults) o.files.push_back(ReadFile(stem + suffix));
    return o;
  }
  Outcome RunWithCache(const std::string& folder) { return Run("XDG_CACHE_HOME='" + folder + "'"); }

  // The files in folder/korvane.
  static std::vector<std::string> Kept(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir((folder + "/korvane").c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      closedir(d);
    }
    return names;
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
  ExpectSameResults(first, second);
  EXPECT_TRUE(wisdom == ReadFile(wisdom_file)) << "the second run measured again";

  const std::string two_threads = "cd '" + dir_ + "' && XDG_CACHE_HOME='" + cache + "' LC_ALL=C OMP_NUM_THREADS=2 '" +
                                  std::string(KORVANE_EXE) + "' '" + prf_ + "' </dev/null >/dev/null 2>&1";
  ASSERT_EQ(0, std::system(two_threads.c_str()));
  const std::string both = ReadFile(wisdom_file);
  EXPECT_GT(both.size(), wisdom.size());
  const Outcome third = RunWithCache(cache);
  ExpectSameResults(first, third);
  EXPECT_TRUE(both == ReadFile(wisdom_file)) << "the plans of three threads were lost";
  EXPECT_EQ(1u, Kept(cache).size()) << "a temporary file was left behind";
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
  const Outcome second = Run(env);
  ASSERT_EQ(0, second.status) << second.screen;
  ExpectSameResults(first, second);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusableCache, ::testing::ValuesIn(kUnusable),
                         [](const ::testing::TestParamInfo<Unusable>& i) { return std::string(i.param.name); });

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
  const std::string wisdom = ReadFile(wisdom_file);
  EXPECT_EQ(0u, wisdom.rfind("(fftw-3", 0)) << wisdom.substr(0, 80);
  EXPECT_EQ(std::string::npos, wisdom.find('\0'));

  const Outcome later = RunWithCache(cache);
  ASSERT_EQ(0, later.status) << later.screen;
  EXPECT_EQ(std::string::npos, later.screen.find("FFT plan")) << later.screen;
  EXPECT_TRUE(replaced.files == later.files) << "the run after the replacement differs";
  EXPECT_TRUE(wisdom == ReadFile(wisdom_file));
}

INSTANTIATE_TEST_SUITE_P(Cases, CorruptCache, ::testing::ValuesIn(kCorrupt),
                         [](const ::testing::TestParamInfo<Corrupt>& i) { return std::string(i.param.name); });

}  // namespace
