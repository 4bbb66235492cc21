// The memory this process may still take, from the machine, the resource
// limits and the control groups, and whether a need fits into it.

#include "base/MemoryLimit.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/ControlGroupMemory.h"
#include "base/FileText.h"
#include "base/Privilege.h"

namespace {

// The whole number of a /proc text's line ("Threads:  8", "VmSize:  1234
// kB"), its key at the start of the line; `absent` when the text has no such
// line. Allocates nothing, so that it serves also when memory has just run
// out, and reads with strtoull, whose frame is a fraction of strtod's: a
// failure on a worker's stack of 16 KB reads it there.
double ProcValue(const char* text, const char* key, double absent) {
  const char* value = ProcLineValue(text, key);
  return value == nullptr ? absent : static_cast<double>(std::strtoull(value, nullptr, 10));
}

// A figure of a /proc text in kB ("VmSize:  1234 kB"), in bytes; `absent`
// when the text has no such line.
double ProcFigure(const char* text, const char* key, double absent) {
  const double kb = ProcValue(text, key, -1.0);
  return kb < 0.0 ? absent : kb * 1024.0;
}

// A reserve of /proc/sys/vm (its text in kilobytes: "8192"), in bytes; 0
// where the text holds no number.
double ReserveBytes(const std::string& kilobytes) {
  char* end = nullptr;
  const double kb = std::strtod(kilobytes.c_str(), &end);
  return end == kilobytes.c_str() || !(kb > 0.0) ? 0.0 : kb * 1024.0;
}

// The processors this process may run on.
int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

enum class Rounding { kNearest, kUp, kDown };

// A figure in the unit (GB or MB) at the decimals given, rounded as asked. A
// figure that is already whole in its last decimal stays as it is: the
// division leaves it a hair off.
double Rounded(double bytes, bool gb, int decimals, Rounding rounding) {
  const double scale = std::pow(10.0, decimals);
  const double value = bytes / (gb ? 1e9 : 1e6) * scale;
  constexpr double kHair = 1e-9;
  switch (rounding) {
    case Rounding::kUp: return std::ceil(value - kHair) / scale;
    case Rounding::kDown: return std::floor(value + kHair) / scale;
    default: return value / scale;
  }
}

// One figure in the unit and with the decimals given, rounded as asked.
std::string FormatBytes(double bytes, bool gb, int decimals, Rounding rounding) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f %s", decimals, Rounded(bytes, gb, decimals, rounding), gb ? "GB" : "MB");
  return text;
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
  // margin: what the figure named adds to the one compared.
  auto consider = [&](MemoryLimitKind kind, double held, double room, double grows, double margin) {
    if (room < 0.0) return;
    const double excess = grows - room;
    if (excess > worst_excess) {
      worst_excess = excess;
      worst = {kind, held + grows + margin, held + room};
    }
  };
  // What is written counts against the memory the machine and the group can
  // give; what is mapped, against the mapping limits. A limit that the
  // process has used up already leaves nothing, not less.
  consider(MemoryLimitKind::kPhysical, h.resident, f.available, need.touched, 0.0);
  if (f.group_room >= 0.0 && f.group_limit >= 0.0 && h.own > 0.0) {
    // The process's charge: its own pages and the kernel's objects for it.
    // Each group on the path leaves its limit less the larger of that and
    // what the group holds (see MemoryLimit.h).
    const double mine = h.own + f.group_kernel;
    const double room = std::max(0.0, std::min(f.group_room, f.group_limit - mine));
    consider(MemoryLimitKind::kControlGroup, mine, room, need.touched, kGroupFigureMargin);
  } else {
    // Of what the process holds, the group is charged with no more than its
    // own working set: pages that another group was charged with first (the
    // libraries' code, say) are not the group's, and what the process may
    // use is never said to be more than the group's limit.
    const double in_group = f.group_held >= 0.0 ? std::min(h.resident, f.group_held) : h.resident;
    consider(MemoryLimitKind::kControlGroup, in_group, f.group_room, need.touched, 0.0);
  }
  if (f.address_limit >= 0.0)
    consider(MemoryLimitKind::kAddressSpace, h.mapped, std::max(0.0, f.address_limit - h.mapped), need.mapped, 0.0);
  if (f.data_limit >= 0.0)
    consider(MemoryLimitKind::kDataSize, h.data, std::max(0.0, f.data_limit - h.data), need.mapped, 0.0);
  return worst;
}

void FormatBytePair(double need, double allowed, std::string& text_need, std::string& text_allowed) {
  const bool gb = std::max(need, allowed) >= 1e9;
  int decimals = gb ? 1 : 0;
  while (decimals < 3 && FormatBytes(need, gb, decimals, Rounding::kNearest) ==
                             FormatBytes(allowed, gb, decimals, Rounding::kNearest))
    ++decimals;
  // Rounded up, the need grows by at most a hundredth of itself: 1.111 GB
  // is said as 1.12 GB, not 1.2 GB.
  while (decimals < 3 && Rounded(need, gb, decimals, Rounding::kUp) * (gb ? 1e9 : 1e6) > 1.01 * need) ++decimals;
  text_need = FormatBytes(need, gb, decimals, Rounding::kUp);
  text_allowed = FormatBytes(allowed, gb, decimals, Rounding::kDown);
}

std::string ShortfallText(const MemoryShortfall& s) {
  if (s.kind == MemoryLimitKind::kUnknown) return "";
  std::string need, allowed;
  FormatBytePair(s.need, s.allowed, need, allowed);
  // A limit used up says no more than that: one figure alone, as a pair
  // would show it.
  const bool used_up = s.used_up;
  if (used_up) allowed = FormatBytes(s.allowed, s.allowed >= 1e9, s.allowed >= 1e9 ? 1 : 0, Rounding::kDown);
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
  const double available = ProcFigure(meminfo.c_str(), "MemAvailable", -1.0);
  if (available < 0.0) return -1.0;
  return available + ProcFigure(meminfo.c_str(), "SwapFree", 0.0);
}

KernelMappingRoom KernelMappingRoomFromText(const std::string& overcommit_memory, const std::string& meminfo,
                                            const std::string& admin_reserve_kbytes,
                                            const std::string& user_reserve_kbytes, bool administrator) {
  KernelMappingRoom room;
  const char* info = meminfo.c_str();
  // The file holds the rule's digit; anything else leaves no bound.
  switch (overcommit_memory.empty() ? ' ' : overcommit_memory[0]) {
    case '0':
      room.one = ProcFigure(info, "MemTotal", -1.0);
      if (room.one >= 0.0) room.one += ProcFigure(info, "SwapTotal", 0.0);
      break;
    case '2': {
      // The kernel's own test (__vm_enough_memory in mm/util.c): the
      // commit limit, less the admin reserve for a process without
      // CAP_SYS_ADMIN, less min(total_vm / 32, user reserve) for every
      // process, must stay above what is committed with the new pages.
      const double limit = ProcFigure(info, "CommitLimit", -1.0);
      const double committed = ProcFigure(info, "Committed_AS", -1.0);
      if (limit < 0.0 || committed < 0.0) break;
      const double admin = administrator ? 0.0 : ReserveBytes(admin_reserve_kbytes);
      room.one = room.all = std::max(0.0, limit - committed - admin);
      room.user_reserve = ReserveBytes(user_reserve_kbytes);
      break;
    }
    default: break;
  }
  return room;
}

double CommitRoom(const KernelMappingRoom& room, double address_space) {
  if (room.all < 0.0) return -1.0;
  return std::max(0.0, room.all - std::min(address_space / 32.0, room.user_reserve));
}

bool KernelAdministrator(const std::string& status, const std::string& uid_map) {
  return HoldsMachineCapability(status, uid_map, kCapSysAdmin);
}

KernelMappingRoom ReadKernelMappingRoom() {
  return KernelMappingRoomFromText(FileText("/proc/sys/vm/overcommit_memory"), FileText("/proc/meminfo"),
                                   FileText("/proc/sys/vm/admin_reserve_kbytes"),
                                   FileText("/proc/sys/vm/user_reserve_kbytes"),
                                   HoldsMachineCapability(kCapSysAdmin));
}

ProcessMemory ProcessMemoryFromStatus(const char* status) {
  ProcessMemory m;
  m.resident = ProcFigure(status, "VmRSS", 0.0);
  m.mapped = ProcFigure(status, "VmSize", 0.0);
  m.data = ProcFigure(status, "VmData", 0.0);
  const double anon = ProcFigure(status, "RssAnon", -1.0);
  if (anon >= 0.0) m.own = anon + ProcFigure(status, "VmPTE", 0.0);
  return m;
}

MemoryFigures ReadMemoryFigures() {
  MemoryFigures f;
  // What the kernel can give without taking it from other programs: the
  // installed memory less what the kernel and the other processes hold.
  // Against the installed total a run that needs all of it would pass and
  // then be killed half-way.
  f.available = AvailableMemoryBytes(FileText("/proc/meminfo"));
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGE_SIZE);
  if (!(f.available > 0.0) && pages > 0 && page > 0)
    f.available = static_cast<double>(pages) * static_cast<double>(page);
  f.address_limit = ResourceLimit(RLIMIT_AS);
  f.data_limit = ResourceLimit(RLIMIT_DATA);
  const std::string status = FileText("/proc/self/status");
  f.held = ProcessMemoryFromStatus(status);
  const double batches = GroupChargeBatches(UsableProcessors(), page > 0 ? static_cast<double>(page) : 4096.0);
  const ControlGroupRoom group =
      ControlGroupMemoryRoom(FileText("/proc/self/cgroup"), FileText("/proc/self/mountinfo"), batches);
  f.group_room = group.room;
  f.group_held = group.held;
  f.group_limit = group.limit;
  f.group_kernel = GroupKernelCharge(static_cast<int>(ProcValue(status.c_str(), "Threads", 1.0)));
  return f;
}
