#pragma once
// How much memory this process may still take: the smallest of the machine's
// available memory (what the kernel can give without taking it from others), the address-space and data-size limits (less what the
// process holds of each already) and the memory limit of its control group.
// A check against the machine alone lets a run start that the kernel refuses
// or kills half-way.

#include <string>

enum class MemoryLimitKind {
  kUnknown,       // nothing could be read: the allocations decide
  kPhysical,      // the machine's available memory (RAM and swap)
  kAddressSpace,  // RLIMIT_AS (ulimit -v)
  kDataSize,      // RLIMIT_DATA (ulimit -d)
  kControlGroup,  // the cgroup's memory.max or memory.limit_in_bytes
};

struct MemoryLimit {
  double bytes = 0.0;  // what the process may still take; meaningless for kUnknown
  MemoryLimitKind kind = MemoryLimitKind::kUnknown;
};

// The figures a limit is formed from, in bytes; a negative limit is one that
// is not set (or could not be read).
struct MemoryFigures {
  double physical = -1.0;
  double address_limit = -1.0;
  double address_used = 0.0;  // VmSize: every mapping counts against RLIMIT_AS
  double data_limit = -1.0;
  double data_used = 0.0;     // VmData: the private writable mappings RLIMIT_DATA counts
  double group_limit = -1.0;
};

// The smallest of the limits that are set; kUnknown when none is.
MemoryLimit SmallestMemoryLimit(const MemoryFigures& f);

// The machine's available memory from the text of /proc/meminfo: MemAvailable
// (free memory and the caches the kernel can drop) and SwapFree, in bytes;
// negative when the text has no MemAvailable.
double AvailableMemoryBytes(const std::string& meminfo);

// The figures of this process: /proc/meminfo (sysconf's installed memory
// where that cannot be read), getrlimit, /proc/self/status and the
// control-group files.
MemoryFigures ReadMemoryFigures();

// The smallest memory limit of a process's control groups, read from the
// cgroup file systems under root (normally /sys/fs/cgroup), for the text of
// its /proc/<pid>/cgroup. Version 2 ("0::/path") reads memory.max, version 1
// (a "memory" controller line) memory/.../memory.limit_in_bytes; the group
// and each of its ancestors limit it, and a folder that is not there (a group
// seen from inside a container) is skipped. Negative when none is set ("max",
// or a version-1 value beyond any machine).
double ControlGroupMemoryLimit(const std::string& cgroups, const std::string& root);
