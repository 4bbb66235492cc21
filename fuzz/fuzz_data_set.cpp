// libFuzzer target: fuzz_entry::DataSet.

#include <cstddef>
#include <cstdint>

#include "FuzzEntries.h"

// Start-up prepares the process once; each input then goes unchanged to DataSet, which splits off
// the format byte.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_entry::Prepare(KORVANE_DATA_DIR);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz_entry::DataSet(data, size);
}
