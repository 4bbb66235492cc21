// The user's thread count, OMP_NUM_THREADS, checked and lowered.

#include "mem/engine/ThreadVariable.h"

#include <omp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

const char kVariable[] = "OMP_NUM_THREADS";
constexpr int kLeastBound = 1024;

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// One count at text, read with strtoul as the runtime reads it (so that both
// accept the same values); end is left after the count and the blanks that
// follow. False for no count, 0, a negative number or one out of range.
bool ReadCount(const char* text, const char*& end, unsigned long& count) {
  while (IsBlank(*text)) ++text;
  if (*text == '\0') return false;
  errno = 0;
  char* after = nullptr;
  count = std::strtoul(text, &after, 10);
  if (errno != 0 || count == 0 || count > static_cast<unsigned long>(LONG_MAX)) return false;
  while (IsBlank(*after)) ++after;
  end = after;
  return true;
}

std::string ListText(const std::vector<unsigned long>& counts) {
  std::string text;
  for (const unsigned long n : counts) text += (text.empty() ? "" : ",") + std::to_string(n);
  return text;
}

}  // namespace

std::vector<unsigned long> ThreadCountList(const char* value) {
  std::vector<unsigned long> counts;
  if (value == nullptr) return counts;
  const char* at = value;
  for (;;) {
    unsigned long n = 0;
    if (!ReadCount(at, at, n)) return {};
    counts.push_back(n);
    if (*at == '\0') return counts;
    if (*at != ',') return {};
    ++at;
  }
}

int ThreadCountBound() { return std::max(kLeastBound, omp_get_num_procs()); }

std::string SettleThreadCountVariable() {
  const char* value = std::getenv(kVariable);
  if (value == nullptr) return "";
  const std::string given = value;
  std::vector<unsigned long> counts = ThreadCountList(value);
  if (counts.empty()) {
    unsetenv(kVariable);
    return std::string(kVariable) + "=" + given + " is not a thread count; it is ignored.\n";
  }
  const unsigned long bound = static_cast<unsigned long>(ThreadCountBound());
  if (*std::max_element(counts.begin(), counts.end()) <= bound) return "";
  for (unsigned long& n : counts) n = std::min(n, bound);
  const std::string lowered = ListText(counts);
  setenv(kVariable, lowered.c_str(), 1);
  // The runtime has read the variable already: where the program is not
  // started again, its first team takes the lowered count from here.
  omp_set_num_threads(static_cast<int>(counts.front()));
  return std::string(kVariable) + "=" + given + " is more threads than a run can use; it is lowered to " + lowered +
         ".\n";
}

bool ThreadCountGiven() { return !ThreadCountList(std::getenv(kVariable)).empty(); }
