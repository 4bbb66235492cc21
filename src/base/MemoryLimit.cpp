// The memory this process may still take, from the machine, the resource
// limits and the control groups, and whether a need fits into it.

#include "base/MemoryLimit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/ControlGroupMemory.h"

namespace {

// A figure of /proc/self/status ("VmSize:  1234 kB") in bytes; 0 when absent.
double StatusBytes(const std::string& status, const char* key) {
  const std::size_t at = status.find(std::string("\n") + key + ":");
  if (at == std::string::npos) return 0.0;
  return std::strtod(status.c_str() + at + 2 + std::char_traits<char>::length(key), nullptr) * 1024.0;
}

std::string WholeFile(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The soft limit of a resource in bytes; negative when unlimited.
double ResourceLimit(int resource) {
  struct rlimit r {};
  if (getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return -1.0;
  return static_cast<double>(r.rlim_cur);
}

}  // namespace

MemoryShortfall FindMemoryShortfall(const MemoryNeed& need, const MemoryFigures& f) {
  const ProcessMemory& h = f.held;
  MemoryShortfall worst;
  double worst_excess = 0.0;
  // held: what the process holds in the limit's measure; room: what the
  // limit lets it take more (not set when negative); grows: what the need
  // adds in that measure.
  auto consider = [&](MemoryLimitKind kind, double held, double room, double grows) {
    if (room < 0.0) return;
    const double excess = grows - room;
    if (excess > worst_excess) {
      worst_excess = excess;
      worst = {kind, held + grows, held + room};
    }
  };
  // What is written counts against the memory the machine and the group can
  // give; what is mapped, against the mapping limits. A limit that the
  // process has used up already leaves nothing, not less.
  consider(MemoryLimitKind::kPhysical, h.resident, f.available, need.touched);
  consider(MemoryLimitKind::kControlGroup, h.resident, f.group_room, need.touched);
  if (f.address_limit >= 0.0)
    consider(MemoryLimitKind::kAddressSpace, h.mapped, std::max(0.0, f.address_limit - h.mapped), need.mapped);
  if (f.data_limit >= 0.0)
    consider(MemoryLimitKind::kDataSize, h.data, std::max(0.0, f.data_limit - h.data), need.mapped);
  return worst;
}

void FormatBytePair(double a, double b, std::string& text_a, std::string& text_b) {
  const bool gb = std::max(a, b) >= 1e9;
  const double unit = gb ? 1e9 : 1e6;
  char ta[48], tb[48];
  for (int decimals = gb ? 1 : 0;; ++decimals) {
    std::snprintf(ta, sizeof ta, "%.*f %s", decimals, a / unit, gb ? "GB" : "MB");
    std::snprintf(tb, sizeof tb, "%.*f %s", decimals, b / unit, gb ? "GB" : "MB");
    if (std::strcmp(ta, tb) != 0 || decimals >= 3) break;
  }
  text_a = ta;
  text_b = tb;
}

std::string ShortfallText(const MemoryShortfall& s) {
  if (s.kind == MemoryLimitKind::kUnknown) return "";
  std::string need, allowed;
  FormatBytePair(s.need, s.allowed, need, allowed);
  // A need within a megabyte of what is allowed: a small allocation that
  // found the limit used up, which says no more than that.
  const bool used_up = s.need - s.allowed < 1e6;
  if (used_up) {
    // One figure alone: as the pair would show it beside a need far from it.
    FormatBytePair(s.allowed, 0.0, allowed, need);
  }
  if (s.kind == MemoryLimitKind::kPhysical)
    return used_up ? "it needs more than the " + allowed + " the machine has available"
                   : "it needs at least " + need + ", the machine has " + allowed + " available";
  const char* what = s.kind == MemoryLimitKind::kAddressSpace ? "address-space limit"
                     : s.kind == MemoryLimitKind::kDataSize   ? "data-size limit"
                                                              : "memory limit of its control group";
  if (used_up) return std::string("it needs more than ") + allowed + ", all that this process may use (" + what + ")";
  return "it needs at least " + need + ", this process may use " + allowed + " (" + what + ")";
}

double AvailableMemoryBytes(const std::string& meminfo) {
  const std::string text = "\n" + meminfo;
  if (text.find("\nMemAvailable:") == std::string::npos) return -1.0;
  return StatusBytes(text, "MemAvailable") + StatusBytes(text, "SwapFree");
}

ProcessMemory ProcessMemoryFromStatus(const std::string& status) {
  const std::string text = "\n" + status;
  ProcessMemory m;
  m.resident = StatusBytes(text, "VmRSS");
  m.mapped = StatusBytes(text, "VmSize");
  m.data = StatusBytes(text, "VmData");
  return m;
}

MemoryFigures ReadMemoryFigures() {
  MemoryFigures f;
  // What the kernel can give without taking it from other programs: the
  // installed memory less what the kernel and the other processes hold.
  // Against the installed total a run that needs all of it would pass and
  // then be killed half-way.
  f.available = AvailableMemoryBytes(WholeFile("/proc/meminfo"));
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGE_SIZE);
  if (!(f.available > 0.0) && pages > 0 && page > 0)
    f.available = static_cast<double>(pages) * static_cast<double>(page);
  f.address_limit = ResourceLimit(RLIMIT_AS);
  f.data_limit = ResourceLimit(RLIMIT_DATA);
  f.held = ProcessMemoryFromStatus(WholeFile("/proc/self/status"));
  f.group_room = ControlGroupMemoryRoom(WholeFile("/proc/self/cgroup"), WholeFile("/proc/self/mountinfo"));
  return f;
}
