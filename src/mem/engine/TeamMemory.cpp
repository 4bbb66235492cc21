// The memory of the thread team (see TeamMemory.h).

#include "mem/engine/TeamMemory.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "base/IO.h"
#include "base/MemoryLimit.h"
#include "mem/engine/StackLimit.h"

namespace {

// Whether the thread library takes a stack of this size: the runtime hands
// the size to it and keeps the default where it is refused.
bool StackSizeTaken(std::size_t size) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  const bool taken = pthread_attr_setstacksize(&attr, size) == 0;
  pthread_attr_destroy(&attr);
  return taken;
}

const char* SkipSpaces(const char* c) {
  while (std::isspace(static_cast<unsigned char>(*c))) ++c;
  return c;
}

// The largest single mapping taken as possible: half the user address space
// of x86-64, which holds 2^47 bytes. The largest gap a process's layout
// leaves there is larger, and no stack a user means comes near it.
constexpr double kAddressSpaceBytes = 70368744177664.0;  // 2^46

// The least stack the runtime takes (16K).
constexpr double kLeastWorkerStack = 16.0 * 1024.0;

double PageBytes() { return static_cast<double>(sysconf(_SC_PAGESIZE)); }

// Bytes rounded up to whole pages, as the kernel maps them.
double WholePages(double bytes) { return std::ceil(bytes / PageBytes()) * PageBytes(); }

// How the message names the setting a stack's size comes from.
std::string SettingText(const WorkerStack& stack) {
  switch (stack.setting) {
    case StackSetting::kOmpVariable: return "OMP_STACKSIZE=" + stack.value;
    case StackSetting::kGompVariable: return "GOMP_STACKSIZE=" + stack.value;
    case StackSetting::kStackLimit: return "the stack limit, ulimit -s";
    default: return "the thread library's default";
  }
}

// What to change so that stacks of `fits` bytes (a whole number of pages)
// are taken: the setting at fault, in its own unit, rounded down to whole
// gigabytes or megabytes where the size reaches them.
std::string RemedyText(const WorkerStack& stack, double fits) {
  if (fits < kLeastWorkerStack) return "run on fewer threads (OMP_NUM_THREADS)";
  double unit = 1024.0;
  char suffix = 'K';
  if (fits >= 1024.0 * 1024.0 * 1024.0) {
    unit = 1024.0 * 1024.0 * 1024.0;
    suffix = 'G';
  } else if (fits >= 1024.0 * 1024.0) {
    unit = 1024.0 * 1024.0;
    suffix = 'M';
  }
  const double count = std::floor(fits / unit);
  std::string size;
  IO::Sprintf(size, "%.0f%c or less", count, suffix);
  const char* variable = stack.setting == StackSetting::kGompVariable ? "GOMP_STACKSIZE" : "OMP_STACKSIZE";
  if (stack.setting != StackSetting::kStackLimit) return std::string("set ") + variable + " to " + size;
  std::string text;
  IO::Sprintf(text, "lower the stack limit to ulimit -s %.0f or less, or set OMP_STACKSIZE to %s",
              count * unit / 1024.0, size.c_str());
  return text;
}

// The largest stack (before whole pages) of which `stacks` keep what is
// committed below what the strict rule allows: the user reserve is a 32nd
// of the address space with the stacks and their guards, at most its
// figure. Below, not at: the kernel wants the commit to stay under its
// bound.
double StrictStackBound(const KernelMappingRoom& kernel, double address_space, int stacks, double guard) {
  // Where the reserve is at its figure, and where it is the 32nd.
  const double at_figure = (kernel.all - kernel.user_reserve) / stacks;
  const double at_share = (kernel.all - (address_space + stacks * guard) / 32.0) * 32.0 / (33.0 * stacks);
  return std::max(at_figure, at_share) - 1.0;
}

// How a message names the mapping limit that leaves the process the least.
const char* LimitName(MemoryLimitKind limit) {
  return limit == MemoryLimitKind::kDataSize ? "the data-size limit" : "the address-space limit";
}

// Whether the stacks are the size the user asked for (OMP_STACKSIZE or
// GOMP_STACKSIZE). The thread library's default, which follows the stack
// limit, is the ordinary size: where such stacks do not fit a mapping
// limit, the limit is what to raise, and the shortfall says by how much.
bool StacksAskedFor(const WorkerStack& stack) {
  return stack.setting == StackSetting::kOmpVariable || stack.setting == StackSetting::kGompVariable;
}

// How a message names the team: the user's count, or up to the count that
// the runtime starts where the program fits the run's threads to its grid.
std::string ThreadsText(const TeamStacks& team) {
  return (team.count_given ? "" : "up to ") + std::to_string(team.threads) + " threads";
}

// The largest stack that every bound takes, in whole pages, and the bound
// that leaves the least where the analysis draws on it too.
struct StackBound {
  double fits = 0.0;
  const char* shared = nullptr;  // null where it is the kernel's bound of one mapping
};

// `one`: the most that the kernel maps at once.
StackBound LargestStack(const TeamStacks& team, const KernelMappingRoom& kernel, const ProcessMapping& process,
                        double one) {
  const int stacks = team.threads - 1;
  StackBound bound;
  bound.fits = one;
  if (kernel.all >= 0.0) {
    const double strict = StrictStackBound(kernel, process.address_space, stacks, team.guard);
    if (strict < bound.fits) bound = {strict, "the kernel's commit limit"};
  }
  if (process.limit_room >= 0.0) {
    const double limit = process.limit_room / stacks - team.guard;
    if (limit <= bound.fits) bound = {limit, LimitName(process.limit)};
  }
  bound.fits = std::max(0.0, std::floor(bound.fits / PageBytes()) * PageBytes());
  return bound;
}

// The message of stacks of `each` bytes, each more than the kernel maps at
// once, `one`.
std::string OneMappingText(const std::string& threads, double each, const std::string& setting, double one,
                           const std::string& remedy) {
  std::string need, allowed, text;
  FormatBytePair(each, one, need, allowed);
  const bool address_space = one == kAddressSpaceBytes;
  IO::Sprintf(text, "Not enough memory to start %s: their stacks of %s each (%s) are more than the kernel maps "
                    "at once, %s (%s); %s.\n",
              threads.c_str(), need.c_str(), setting.c_str(), allowed.c_str(),
              address_space ? "the address space" : "the machine's memory and swap", remedy.c_str());
  return text;
}

// The message of `stacks` stacks of `each` bytes that together take more
// than `room`, all that `bound` leaves them.
std::string StacksTogetherText(const std::string& threads, int stacks, double each, const std::string& setting,
                               double room, const char* bound, const std::string& remedy) {
  std::string each_text, need, allowed, text;
  FormatBytePair(each, room, each_text, allowed);
  FormatBytePair(stacks * each, room, need, allowed);
  IO::Sprintf(text, "Not enough memory to start %s: their %d stacks of %s (%s) take %s, more than %s leaves, %s; %s.\n",
              threads.c_str(), stacks, each_text.c_str(), setting.c_str(), need.c_str(), bound, allowed.c_str(),
              remedy.c_str());
  return text;
}

}  // namespace

bool ReadStackSize(const char* text, unsigned long& bytes) {
  if (text == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long number = std::strtoul(text, &end, 10);
  if (end == text || errno == ERANGE) return false;
  const char* c = SkipSpaces(end);
  int shift = 10;
  switch (std::tolower(static_cast<unsigned char>(*c))) {
    case 'b': shift = 0; ++c; break;
    case 'k': shift = 10; ++c; break;
    case 'm': shift = 20; ++c; break;
    case 'g': shift = 30; ++c; break;
    default: break;
  }
  if (*SkipSpaces(c) != '\0' || number > (ULONG_MAX >> shift)) return false;
  bytes = number << shift;
  return true;
}

std::size_t WorkerStackSize(const char* omp_stacksize, const char* gomp_stacksize, std::size_t default_size) {
  return WorkerStackFrom(omp_stacksize, gomp_stacksize, default_size, false).size;
}

WorkerStack WorkerStackFrom(const char* omp_stacksize, const char* gomp_stacksize, std::size_t default_size,
                            bool default_from_limit) {
  WorkerStack stack;
  stack.size = default_size;
  stack.setting = default_from_limit ? StackSetting::kStackLimit : StackSetting::kLibraryDefault;
  unsigned long bytes = 0;
  if (ReadStackSize(omp_stacksize, bytes)) {
    if (!StackSizeTaken(bytes)) return stack;
    stack.setting = StackSetting::kOmpVariable;
    stack.value = omp_stacksize;
  } else if (ReadStackSize(gomp_stacksize, bytes)) {
    if (!StackSizeTaken(bytes)) return stack;
    stack.setting = StackSetting::kGompVariable;
    stack.value = gomp_stacksize;
  } else {
    return stack;
  }
  stack.size = bytes;
  return stack;
}

std::string StackMappingProblem(const TeamStacks& team, const KernelMappingRoom& kernel,
                                const ProcessMapping& process) {
  if (team.threads <= 1) return "";
  const int stacks = team.threads - 1;
  // Under the strict rule the stacks count together, and the bound of one
  // is no other than theirs.
  const bool strict = kernel.all >= 0.0;
  const double one = !strict && kernel.one >= 0.0 ? std::min(kernel.one, kAddressSpaceBytes) : kAddressSpaceBytes;
  // The address space and the mapping limits count each stack whole, its
  // guard with it.
  const double mapped = team.writable + team.guard;
  const double commit_room = CommitRoom(kernel, process.address_space + stacks * mapped);
  const bool too_many = strict && stacks * team.writable >= commit_room;
  const bool too_large = team.writable > one;
  const bool beyond_limit =
      StacksAskedFor(team.stack) && process.limit_room >= 0.0 && stacks * mapped > process.limit_room;
  if (!too_large && !too_many && !beyond_limit) return "";
  const StackBound bound = LargestStack(team, kernel, process, one);
  const std::string setting = SettingText(team.stack);
  std::string remedy = RemedyText(team.stack, bound.fits);
  // The analysis's need is not known before the data set has been read: a
  // size that takes all that it draws on too would only move the refusal.
  if (bound.shared != nullptr && bound.fits >= kLeastWorkerStack)
    remedy += std::string(" (the most that ") + bound.shared +
              " leaves the stacks; the analysis will need room beside them once the data set has been read)";
  const std::string threads = ThreadsText(team);
  if (too_many)
    return StacksTogetherText(threads, stacks, team.writable, setting, commit_room, "the kernel's commit limit",
                              remedy);
  if (too_large) return OneMappingText(threads, team.writable, setting, one, remedy);
  return StacksTogetherText(threads, stacks, mapped, setting, process.limit_room, LimitName(process.limit), remedy);
}

double StackMappingBytes(std::size_t size, std::size_t guard) {
  // The thread library rounds the size down to its 64-byte alignment and
  // adds the guard in whole pages; the mapping takes whole pages. In
  // doubles: a size the runtime takes may come within a page of 2^64.
  const double aligned = static_cast<double>(size - size % 64);
  return WholePages(aligned + WholePages(static_cast<double>(guard)));
}

std::string TeamMemoryProblem(int threads, bool count_given) {
  if (threads <= 1) return "";
  std::size_t default_size = 8u << 20;
  pthread_attr_t attr;
  if (pthread_getattr_default_np(&attr) == 0) {
    pthread_attr_getstacksize(&attr, &default_size);
    pthread_attr_destroy(&attr);
  }
  // The runtime's threads take a fresh attribute's guard.
  std::size_t guard = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  if (pthread_attr_init(&attr) == 0) {
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
  }
  // The thread library's default follows the stack limit where one is set.
  TeamStacks team;
  team.threads = threads;
  team.count_given = count_given;
  team.stack = WorkerStackFrom(std::getenv("OMP_STACKSIZE"), std::getenv("GOMP_STACKSIZE"), default_size,
                               StackLimitBytes() >= 0.0);
  const double stack = StackMappingBytes(team.stack.size, guard);
  team.guard = WholePages(static_cast<double>(guard));
  team.writable = stack - team.guard;
  const MemoryFigures figures = ReadMemoryFigures();
  // A stack the kernel does not map names the setting to change: no limit
  // raised would let it be mapped.
  ProcessMapping process;
  process.address_space = figures.held.mapped;
  if (figures.address_limit >= 0.0) {
    process.limit_room = std::max(0.0, figures.address_limit - figures.held.mapped);
    process.limit = MemoryLimitKind::kAddressSpace;
  }
  if (figures.data_limit >= 0.0) {
    const double data_room = std::max(0.0, figures.data_limit - figures.held.data);
    if (process.limit_room < 0.0 || data_room < process.limit_room) {
      process.limit_room = data_room;
      process.limit = MemoryLimitKind::kDataSize;
    }
  }
  const std::string problem = StackMappingProblem(team, ReadKernelMappingRoom(), process);
  if (!problem.empty()) return problem;
  // A stack is mapped whole, and written only as deep as the thread goes.
  MemoryNeed need;
  need.mapped = (threads - 1) * stack;
  need.touched = (threads - 1) * std::min(stack, 64.0 * 1024.0);
  const MemoryShortfall shortfall = FindMemoryShortfall(need, figures);
  if (shortfall.kind == MemoryLimitKind::kUnknown) return "";
  // This check comes first; the grid's, once the data set has been read,
  // adds the analysis to the stacks, and a limit raised only to this figure
  // is met there.
  std::string text;
  IO::Sprintf(text,
              "Not enough memory to start %s: %s; the analysis will need more once the data set has been read.\n",
              ThreadsText(team).c_str(), ShortfallText(shortfall).c_str());
  return text;
}
