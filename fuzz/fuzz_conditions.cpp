// libFuzzer target: fuzz_entry::Conditions.

#include <cstddef>
#include <cstdint>

#include "FuzzEntries.h"

// libFuzzer calls this once before any input, so the scratch folder exists when Conditions first
// writes to it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_entry::Prepare(KORVANE_DATA_DIR);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz_entry::Conditions(data, size);
}
