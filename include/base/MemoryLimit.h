#pragma once
// Whether what a run is about to take fits into what this process may still
// use. Two measures: the memory the run writes (touches), held against the
// machine's available memory and the room its control group leaves; and the
// address space it maps, held against the address-space limit (ulimit -v)
// and, as private writable mappings, the data-size limit (ulimit -d). A
// mapping that is never written counts only against the limits of the
// second. A check against the machine alone lets a run start that the kernel
// refuses or kills half-way.

#include <string>

enum class MemoryLimitKind {
  kUnknown,       // no limit is short (or none could be read): the allocations decide
  kPhysical,      // the machine's available memory (RAM and swap)
  kAddressSpace,  // RLIMIT_AS (ulimit -v)
  kDataSize,      // RLIMIT_DATA (ulimit -d)
  kControlGroup,  // the memory limit of a control group, less what the group holds
};

// What the process holds now, in bytes (/proc/self/status).
struct ProcessMemory {
  double resident = 0.0;  // VmRSS: memory written and still held
  double mapped = 0.0;    // VmSize: every mapping counts against RLIMIT_AS
  double data = 0.0;      // VmData: the private writable mappings RLIMIT_DATA counts
  // RssAnon and VmPTE: the pages that the process itself has written, and
  // their page tables, which its control group is charged with; 0 where the
  // status does not tell them.
  double own = 0.0;
};

// The limits, in bytes; a negative figure is one that is not set or could
// not be read.
struct MemoryFigures {
  double available = -1.0;      // what the machine can still give: MemAvailable and free swap
  double address_limit = -1.0;  // RLIMIT_AS
  double data_limit = -1.0;     // RLIMIT_DATA
  double group_room = -1.0;     // what the control groups let the process still take
  ProcessMemory held;
  double group_held = -1.0;     // what the group that leaves that room holds (its working set)
  double group_limit = -1.0;    // the smallest memory limit along the group's path
  double group_kernel = 0.0;    // the kernel's objects for the process that the group is charged with, at most
};

// What a step of the run takes beyond what the process holds, in bytes.
struct MemoryNeed {
  double touched = 0.0;  // memory it writes
  double mapped = 0.0;   // address space it maps (at least what it writes)
};

// The limit a need does not fit, in that limit's own measure: what the
// process would hold with the need (need) and what the limit lets it hold
// (allowed). kind is kUnknown when the need fits every limit that is known.
// used_up: all that is known is that the limit is used up (a small
// allocation failed at it), and need says no more than that.
struct MemoryShortfall {
  MemoryLimitKind kind = MemoryLimitKind::kUnknown;
  double need = 0.0;
  double allowed = 0.0;
  bool used_up = false;
};

// The limit that the need exceeds by the most, if any.
//
// In a control group, where the process's own pages are known, it is held
// to have in the group those pages and the kernel's objects for it; what the
// group holds beyond that (by the group's own statistics, without the
// charge batches that its usage also shows, see ControlGroupMemory.h) is
// other processes' or files', which leave the process less. The figure
// named for a group to itself thus does not move with the batches, and a
// limit set to it lets the check pass again; and in a group shared with
// others, what they hold is counted as it is, never lessened by batches
// they may not have. The figure is kGroupFigureMargin above the one
// compared, for the few pages by which the process's own memory moves from
// run to run (page tables, thread stacks: up to 16 KB measured with 64
// threads).
constexpr double kGroupFigureMargin = 128.0 * 1024.0;
MemoryShortfall FindMemoryShortfall(const MemoryNeed& need, const MemoryFigures& f);

// The shortfall in words: "it needs at least 1.6 GB, this process may use
// 1.1 GB (address-space limit)" or "..., the machine has 25.0 GB available";
// no full stop. Empty for kUnknown. What it needs is rounded up and what the
// process may use rounded down, so that a limit set to the figure named
// lets the need pass, and no limit is said to allow more than it does.
std::string ShortfallText(const MemoryShortfall& s);

// A need and what is allowed, in one unit that reads well at their size (MB
// below a GB, GB above), with as many decimals as it takes to tell the two
// apart, and to keep the need within a hundredth of itself when it is
// rounded up (at most three): the need rounded up, the allowance down.
// "960 MB" and "1024 MB", "1.7 GB" and "1.1 GB", "2.12 GB" and "2.10 GB"
// (for 2.113 and 2.100), "1.12 GB" and "0.50 GB" (for 1.111 and 0.5).
void FormatBytePair(double need, double allowed, std::string& text_need, std::string& text_allowed);

// The machine's available memory from the text of /proc/meminfo: MemAvailable
// (free memory and the caches the kernel can drop) and SwapFree, in bytes;
// negative when the text has no MemAvailable.
double AvailableMemoryBytes(const std::string& meminfo);

// What the kernel maps privately and writably (a thread's stack, say) where
// no resource limit stops it first, by its overcommit rule
// (/proc/sys/vm/overcommit_memory). 0, the heuristic: no single mapping
// larger than the machine's memory and swap together (MemTotal and
// SwapTotal), however many of them; 1: whatever the address space holds;
// 2, strict: new pages only while what is committed with them
// (Committed_AS) stays below the commit limit (CommitLimit) less what the
// kernel keeps back: its admin reserve (admin_reserve_kbytes) from a process
// that is no administrator, and from every process its user reserve, a 32nd
// of the process's address space (VmSize, the new mapping with it), at most
// user_reserve_kbytes (see CommitRoom). A thread's guard pages are mapped
// without access and count in neither. Negative figures: no such bound (or
// it could not be read).
struct KernelMappingRoom {
  double one = -1.0;          // the most one mapping may take
  double all = -1.0;          // the most all new mappings together may take, before the user reserve
  double user_reserve = 0.0;  // strict: the most that the user reserve keeps back (user_reserve_kbytes)
};

// The room from the texts of /proc/sys/vm/overcommit_memory, /proc/meminfo,
// /proc/sys/vm/admin_reserve_kbytes and user_reserve_kbytes; the admin
// reserve is not kept back from an administrator's process
// (`administrator`, see KernelAdministrator). A reserve that cannot be read
// keeps back nothing.
KernelMappingRoom KernelMappingRoomFromText(const std::string& overcommit_memory, const std::string& meminfo,
                                            const std::string& admin_reserve_kbytes,
                                            const std::string& user_reserve_kbytes, bool administrator);

// Under the strict rule, what new mappings may take together when the
// process maps `address_space` bytes with them (VmSize): what is committed
// with them must stay below, not reach, this figure. Negative where the rule
// sets no such bound.
double CommitRoom(const KernelMappingRoom& room, double address_space);

// Whether the kernel spares this process its admin reserve: it holds
// CAP_SYS_ADMIN (CapEff in the text of /proc/self/status) in the initial
// user namespace, whose user-id map (/proc/self/uid_map) covers every id.
// Root in a container of its own user namespace is no administrator here.
bool KernelAdministrator(const std::string& status, const std::string& uid_map);

// The room of this machine now, for this process.
KernelMappingRoom ReadKernelMappingRoom();

// VmRSS, VmSize and VmData from the text of /proc/<pid>/status. Allocates
// nothing: it also reads what the process holds when memory has run out.
ProcessMemory ProcessMemoryFromStatus(const char* status);
inline ProcessMemory ProcessMemoryFromStatus(const std::string& status) {
  return ProcessMemoryFromStatus(status.c_str());
}

// The figures of this process: /proc/meminfo (sysconf's installed memory
// where that cannot be read), getrlimit, /proc/self/status and the control
// groups.
MemoryFigures ReadMemoryFigures();
