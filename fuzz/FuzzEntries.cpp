// Entry functions shared by the fuzz targets and the regression test.

#include "FuzzEntries.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/IO.h"
#include "core/SpaceGroup.h"
#include "mem/MEMData3D.h"
#include "mem/MEMParam.h"
#include "mem/input/DensitiesFileRead.h"

namespace fuzz_entry {
namespace {

// Turns each input into a file in one scratch folder per process and runs a reader on it. Prepare
// must come first: it creates the folder and stores its path in this static string, which
// WriteInput and RemoveScratch share. Inputs of one kind reuse one file name, so a new input
// overwrites the last.
std::string& ScratchDir() {
  static std::string dir;
  return dir;
}

void RemoveScratch() {
  const std::string& dir = ScratchDir();
  if (dir.empty()) return;
  for (const char* name : {"/in.mem", "/in.fos", "/in.prf", "/in.pgrid", "/in.out", "/in.fba"})
    std::remove((dir + name).c_str());
  // rmdir takes only an empty folder, so a file name missing from the list above would leave the
  // folder behind.
  rmdir(dir.c_str());
}

// Writes the input as the file name in the scratch folder; its path.
std::string WriteInput(const char* name, const std::uint8_t* data, std::size_t size) {
  const std::string path = ScratchDir() + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) abort();
  // Buffered bytes may reach the disk only here, so a failed close also means an incomplete input.
  if (std::fclose(f) != 0) abort();
  return path;
}

}  // namespace

void Prepare(const char* data_dir) {
  static bool done = false;
  if (done) return;
  done = true;
  IO::Init("korvane");
  IO::Printf = NoPrint;
  IO::PrintError = NoPrint;
  progvar = data_dir;
  _SpaceGroup::LoadSpaceGroupStd();
  if (std::freopen("/dev/null", "r", stdin) == nullptr) abort();
  const char* tmp = getenv("TMPDIR");
  std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/korvane_fuzz_XXXXXX";
  if (mkdtemp(&templ[0]) == nullptr) abort();
  ScratchDir() = templ;
  // Registered after ScratchDir built its string, so it runs before that string is destroyed.
  atexit(RemoveScratch);
}

int DataSet(const std::uint8_t* data, std::size_t size) {
  // With no first byte, size - 1 below would wrap round to a huge length.
  if (size < 1) return 0;
  static const int kTypes[4] = {3, 4, 8, 5};
  // A first byte of 6 gives index 2, type 8 and in.mem; 7 gives index 3, type 5 and in.fos.
  const int type = kTypes[data[0] % 4];
  MEMData3D d;
  d.param_.type_ = static_cast<DataSetType>(type);
  d.param_.data_path_ = WriteInput(type == 5 ? "/in.fos" : "/in.mem", data + 1, size - 1);
  if (d.ReadFobs()) d.GridProblem();
  return 0;
}

int Conditions(const std::uint8_t* data, std::size_t size) {
  MEMParam p;
  p.ReadConditions(WriteInput("/in.prf", data, size));
  return 0;
}

int Densities(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const int kGrid[3] = {4, 4, 4};
  static const float kCell[6] = {4.0f, 4.4f, 4.8f, 88.0f, 95.0f, 92.0f};
  static const std::int32_t kIndices[8] = {0, 1, 2, 5, 6, 7, 25, 30};
  // The lowest bit decides: 3 sets both counts in run to 2, 4 sets both to 1.
  const bool two = (data[0] & 1) != 0;
  const densities_file::RunShape run{kGrid, 8, two ? 2 : 1, two ? 2 : 1, kCell, kIndices};
  const std::string path = WriteInput("/in.pgrid", data + 1, size - 1);
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) abort();
  densities_file::Contents contents;
  densities_file::Read(f, run, contents);
  std::fclose(f);
  return 0;
}

}  // namespace fuzz_entry
