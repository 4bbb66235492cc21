// Replays the fuzz targets' seeds and every stored crashing input through the
// same entry functions the fuzz targets call: each must be read or refused
// without a crash, a hang or a read out of bounds (the sanitizer build of the
// suite sees the last).

#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../fuzz/FuzzEntries.h"
#include "test_files.h"

namespace {

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != ".." && name != "README") out.push_back(dir + "/" + name);
  }
  closedir(d);
  return out;
}

using Entry = int (*)(const std::uint8_t*, std::size_t);

void Replay(const std::string& target, Entry entry, std::size_t least) {
  fuzz_entry::Prepare(KORVANE_DATA_DIR);
  const std::string root = std::string(KORVANE_SOURCE_DIR) + "/fuzz/";
  std::size_t n = 0;
  for (const char* kind : {"seeds/", "regressions/"}) {
    for (const std::string& path : FilesIn(root + kind + target)) {
      SCOPED_TRACE(path);
      const std::string bytes = test_files::ReadFile(path);
      EXPECT_EQ(0, entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
      ++n;
    }
  }
  EXPECT_GE(n, least);
}

TEST(FuzzReplay, DataSets) { Replay("data_set", fuzz_entry::DataSet, 8); }
TEST(FuzzReplay, ConditionsFiles) { Replay("conditions", fuzz_entry::Conditions, 3); }
TEST(FuzzReplay, DensitiesFiles) { Replay("densities", fuzz_entry::Densities, 6); }

}  // namespace
