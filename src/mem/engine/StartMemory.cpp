// The memory of the start of a run (see StartMemory.h).

#include "mem/engine/StartMemory.h"

#include <algorithm>

#include "base/IO.h"
#include "base/MemoryLimit.h"

// The first thread is in the base figure, so four threads give 16,000,000 + 3 * 65,536 =
// 16,196,608 bytes; a count below one adds nothing.
double StartMemoryBytes(int threads) {
  return kStartBytes + kStartBytesPerThread * std::max(threads - 1, 0);
}

std::string StartMemoryProblem(int threads) {
  MemoryNeed need;
  need.touched = StartMemoryBytes(threads);
  const MemoryShortfall shortfall = FindMemoryShortfall(need, ReadMemoryFigures());
  // kUnknown here means that no limit falls short, so the start goes on.
  if (shortfall.kind == MemoryLimitKind::kUnknown) return "";
  std::string text;
  IO::Sprintf(text, "Not enough memory to start the run: %s.\n", ShortfallText(shortfall).c_str());
  return text;
}
