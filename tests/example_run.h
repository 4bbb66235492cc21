#pragma once
// A short run of one of the examples/ data sets in a scratch folder: the data
// set copied there, with the example's own conditions but a few cycles.

#include <string>

#include "mem/input/MEMParam.h"
#include "test_files.h"

namespace example_run {

// Copies examples/<name>/<name>.mem into dir and writes a conditions file
// for it beside it, with at most `cycles` cycles; returns the conditions
// file's path, empty when it could not be written.
inline std::string WriteShortRun(const std::string& dir, const std::string& name, int cycles) {
  const std::string src = std::string(KORVANE_SOURCE_DIR) + "/examples/" + name + "/" + name;
  test_files::WriteFile(dir + "/" + name + ".mem", test_files::ReadFile(src + ".mem"));
  MEMParam p;
  if (!p.ReadConditions(src + ".prf")) return "";
  p.data_path_ = dir + "/" + name + ".mem";
  p.max_cycles_ = cycles;
  if (!p.WriteConditions()) return "";
  return p.prf_path_;
}

}  // namespace example_run
