#pragma once
// The memory this process's control groups still leave it: each limit along
// the group's path less what the group already holds. A check against the
// limit alone lets a run start in a group that others have half filled, and
// the kernel kills it half-way.

#include <string>

// What this process's control groups let it still take, in bytes: for each
// group of the process and each ancestor that has a memory limit, the limit
// less what the group holds that the kernel cannot reclaim; the smallest of
// these. Negative when no group on the path has a limit (or nothing can be
// read).
//
// cgroups is the text of /proc/self/cgroup, mountinfo that of
// /proc/self/mountinfo; prefix is put before every path that is read (a test's
// fake tree; "" for the real one).
//
// What a group holds is what its own statistics count, less its inactive
// file cache (the working set, as container tools count it): version 2 anon,
// file, kernel and sock of memory.stat less inactive_file, version 1
// total_rss and total_cache of memory.stat with memory.kmem.usage_in_bytes,
// less total_inactive_file (inactive_file where the total is missing). The
// usage (memory.current, memory.usage_in_bytes) also shows the charge
// batches that the kernel keeps for the group (see GroupChargeBatches),
// which move from run to run and are given back before it reclaims or kills;
// the statistics do not count them. What the group holds is kept between its
// usage less `batches`, the most the batches can be, and its usage, both less
// the inactive file cache: statistics that lag behind the charges cannot
// make it less than the group can hold. Statistics that do not tell it (no
// anon, or no total_rss) leave the usage. A usage that cannot be read counts
// as 0: the limit alone. A group over its limit leaves 0. Limits: version 2
// memory.max ("max" is none), version 1 memory.limit_in_bytes (1e18 or more
// is none).
//
// The hierarchies are found in mountinfo: the cgroup2 file system, and the
// cgroup file system whose super options name the memory controller (mounted
// alone or with others, "cpu,memory"). A mount of a sub-tree (a container's
// view) maps the group's path below its root onto its mount point; a group
// outside the sub-tree is skipped, and the walk up stops at the mount point.
// When mountinfo names no cgroup file system at all, the fixed layout under
// /sys/fs/cgroup is read (version 2 there or under "unified", version 1 under
// "memory").
// held is what the group that leaves the smallest room holds (as above),
// limit the smallest limit along the path; both negative where room is.
struct ControlGroupRoom {
  double room = -1.0;
  double held = -1.0;
  double limit = -1.0;
};
ControlGroupRoom ControlGroupMemoryRoom(const std::string& cgroups, const std::string& mountinfo, double batches,
                                        const std::string& prefix = "");

// The kernel's objects for a process of `threads` threads (thread stacks,
// task and file structures), which its control group is charged with beside
// the pages the process writes (RssAnon) and their tables (VmPTE), with the
// few files a run reads into the cache (conditions, data set, plans), at
// most, in bytes: 0.5 MB and 32 KB per thread. Measured: 0.15 MB with one
// thread and 27 KB more for each further thread (1.8 MB with 64).
double GroupKernelCharge(int threads);

// The charge batches a control group's usage may show beside what it holds,
// at most, in bytes, on `cpus` processors: the kernel charges a group 64
// pages at a time and keeps what is left of a batch on the processor that
// charged it, for the group's next pages there. Each processor that the
// group's tasks ran on may hold up to 64 pages, from run to run more or
// fewer (0.3 to 2 MB measured on 8 processors); they are given back before
// the kernel reclaims anything or kills, and are no need.
double GroupChargeBatches(int cpus, double page_size);
