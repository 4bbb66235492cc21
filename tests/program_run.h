#pragma once
// Runs the built korvane as a user without a keyboard would: in a given
// directory, standard input closed unless the test gives it, the C locale
// unless the test names another, two OpenMP threads unless the test names
// another count, standard output and error into one file. The transform
// plans are kept in the directory's own cache folder, never the user's.

#include <sys/wait.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "test_files.h"

namespace program_run {

// The cache folder (XDG_CACHE_HOME) of the runs in `dir`: each test's runs
// keep their plans to themselves, and two runs in one folder share them.
inline std::string CacheFolder(const std::string& dir) { return dir + "/cache"; }

// `args` go to the shell as they stand (quote paths yourself); `input` is the
// redirection of standard input. The combined output lands in
// dir/<capture> and in `out`. Returns the exit status, -1 when the program
// did not exit normally.
inline int Korvane(const std::string& dir, const std::string& args, std::string& out,
                   const std::string& input = "</dev/null", const std::string& capture = "output.txt",
                   const std::string& locale = "C", int threads = 2, const std::string& launcher = "") {
  const std::string cmd = "cd '" + dir + "' && XDG_CACHE_HOME='" + CacheFolder(dir) + "' LC_ALL=" + locale +
                          " OMP_NUM_THREADS=" + std::to_string(threads) + " " + launcher +
                          "'" + std::string(KORVANE_EXE) + "' " + args +
                          " " + input + " >'" + dir + "/" + capture + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  out = test_files::ReadFile(dir + "/" + capture);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The line a run prints just before it measures its transform plans (a
// first run of its grid and thread count; one with kept plans prints none).
inline const std::regex& MeasuringLine() {
  static const std::regex line(
      R"((^|\n)Measuring the FFT plans of the grid \([0-9]+ X [0-9]+ X [0-9]+\) on [0-9]+ threads?, to keep in the )"
      R"(plan cache for later runs\.\n)");
  return line;
}
inline int MeasuringLines(const std::string& screen) {
  return static_cast<int>(std::distance(std::sregex_iterator(screen.begin(), screen.end(), MeasuringLine()),
                                        std::sregex_iterator()));
}
// The screen without that line, to compare a first run with a later one.
inline std::string WithoutMeasuringLine(const std::string& screen) {
  return std::regex_replace(screen, MeasuringLine(), "$1");
}

// The figure that follows `key` in a memory refusal, in bytes: "195.01 MB"
// (MB and GB of 10^6 and 10^9 bytes); 0 when there is none.
inline double RefusalFigure(const std::string& out, const std::string& key) {
  const std::size_t at = out.find(key);
  if (at == std::string::npos) return 0.0;
  char* end = nullptr;
  const double value = std::strtod(out.c_str() + at + key.size(), &end);
  // The unit is read within the output: the figure may end it.
  const std::size_t unit = static_cast<std::size_t>(end - out.c_str());
  if (out.compare(unit, 3, " GB") == 0) return value * 1e9;
  if (out.compare(unit, 3, " MB") == 0) return value * 1e6;
  return 0.0;
}

// The figure a memory refusal names, in bytes: "it needs at least 195.01
// MB"; 0 when there is none.
inline double NeededBytes(const std::string& out) { return RefusalFigure(out, "it needs at least "); }

// What a memory refusal says the process may use, in bytes: "this process
// may use 180.5 MB"; 0 when it says nothing of it.
inline double AllowedBytes(const std::string& out) { return RefusalFigure(out, "this process may use "); }

// As Korvane, but ended after `seconds` (status 124): a run that waits for
// ever (for a second writer of a pipe, say) fails the test instead of
// holding it.
inline int KorvaneWithin(int seconds, const std::string& dir, const std::string& args, std::string& out,
                         const std::string& input = "</dev/null") {
  return Korvane(dir, args, out, input, "output.txt", "C", 2, "timeout " + std::to_string(seconds) + " ");
}

}  // namespace program_run
