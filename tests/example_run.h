#pragma once
// A short run of a shipped data set (examples/, docs/examples/) in a scratch
// folder: the data set copied there, with shipped conditions but a few cycles.

#include <string>

#include "mem/MEMParam.h"
#include "test_files.h"

namespace example_run {

// Copies the data set `data` into dir and writes beside it a conditions file
// with the conditions of `prf` (a shipped conditions file) but at most
// `cycles` cycles; returns the new conditions file's path, empty when it
// could not be written.
inline std::string WriteShortRun(const std::string& dir, const std::string& data, const std::string& prf, int cycles) {
  const std::string copy = dir + data.substr(data.rfind('/'));
  test_files::WriteFile(copy, test_files::ReadFile(data));
  MEMParam p;
  if (!p.ReadConditions(prf)) return "";
  p.data_path_ = copy;
  p.max_cycles_ = cycles;
  if (!p.WriteConditions()) return "";
  return p.prf_path_;
}

// The same for examples/<name>/<name>.mem with its conditions file.
inline std::string WriteShortRun(const std::string& dir, const std::string& name, int cycles) {
  const std::string src = std::string(KORVANE_SOURCE_DIR) + "/examples/" + name + "/" + name;
  return WriteShortRun(dir, src + ".mem", src + ".prf", cycles);
}

}  // namespace example_run
