// The room a process's control groups leave it, read from a fake cgroup tree
// under a temporary folder and a fake mountinfo: each limit along the path
// less what its group holds that the kernel cannot reclaim, the smallest of
// them, with what that group holds.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/ControlGroupMemory.h"
#include "test_files.h"

namespace {

// A file's text; kFolder makes a folder in its place (a file that cannot be
// read as a number).
const std::string kFolder = "<folder>";

// mountinfo lines as the kernel writes them.
const std::string kV2Mount =
    "30 23 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 "
    "rw,nsdelegate,memory_recursiveprot\n";
const std::string kOtherMounts =
    "22 1 259:1 / / rw,relatime shared:1 - ext4 /dev/root rw\n"
    "23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:5 - proc proc rw\n";
const std::string kV1Mounts =
    "32 23 0:29 / /sys/fs/cgroup ro,nosuid,nodev,noexec shared:9 - tmpfs tmpfs ro,mode=755\n"
    "33 32 0:30 / /sys/fs/cgroup/cpuset rw,nosuid,nodev,noexec,relatime shared:10 - cgroup cgroup rw,cpuset\n"
    "36 32 0:33 / /sys/fs/cgroup/memory rw,nosuid,nodev,noexec,relatime shared:13 - cgroup cgroup rw,memory\n"
    "42 32 0:39 / /sys/fs/cgroup/unified rw,nosuid,nodev,noexec,relatime shared:19 - cgroup2 cgroup2 rw\n";

constexpr double MB = 1e6;

using Files = std::vector<std::pair<std::string, std::string>>;

// The files of a fake cgroup tree under prefix.
void WriteTree(const std::string& prefix, const Files& files) {
  for (const auto& [path, text] : files) {
    const std::string full = prefix + path;
    const std::string folder = text == kFolder ? full : full.substr(0, full.rfind('/'));
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    if (text != kFolder) test_files::WriteFile(full, text + "\n");
  }
}

struct Case {
  const char* name;
  Files files;                                               // path under the prefix, text
  std::string cgroups;                                       // /proc/self/cgroup
  std::string mountinfo;                                     // /proc/self/mountinfo
  double want;                                               // negative: no limit
  double want_held = -1.0;  // the working set of the group that leaves that room
  double want_limit = -1.0;  // the smallest limit on the path; not checked where negative
};

TEST(ControlGroupMemory, TheRoomIsTheSmallestLimitLessWhatItsGroupHolds) {
  const Case cases[] = {
      {"version 2: limit less usage, the inactive file cache given back",
       {{"/sys/fs/cgroup/user.slice/memory.max", "max"},
        {"/sys/fs/cgroup/user.slice/job/memory.max", "500000000"},
        {"/sys/fs/cgroup/user.slice/job/memory.current", "200000000"},
        {"/sys/fs/cgroup/user.slice/job/memory.stat", "anon 150000000\nfile 50000000\nactive_file 0\ninactive_file 50000000\n"}},
       "0::/user.slice/job\n",
       kOtherMounts + kV2Mount,
       350 * MB, 150 * MB, 500 * MB},
      {"an ancestor that others have filled leaves less than the group",
       {{"/sys/fs/cgroup/a/memory.max", "1000000000"},
        {"/sys/fs/cgroup/a/memory.current", "900000000"},
        {"/sys/fs/cgroup/a/memory.stat", "inactive_file 100000000\n"},
        {"/sys/fs/cgroup/a/b/memory.max", "500000000"},
        {"/sys/fs/cgroup/a/b/memory.current", "100000000"},
        {"/sys/fs/cgroup/a/b/memory.stat", "inactive_file 0\n"}},
       "0::/a/b\n",
       kV2Mount,
       200 * MB, 800 * MB, 500 * MB},
      {"version 1 mounted as memory: total_inactive_file counts, not inactive_file",
       {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712"},
        {"/sys/fs/cgroup/memory/memory.usage_in_bytes", "3000000000"},
        {"/sys/fs/cgroup/memory/box/memory.limit_in_bytes", "500000000"},
        {"/sys/fs/cgroup/memory/box/memory.usage_in_bytes", "300000000"},
        {"/sys/fs/cgroup/memory/box/memory.stat", "cache 120000000\ninactive_file 999\ntotal_inactive_file 100000000\n"}},
       "5:cpuset:/\n4:memory:/box\n0::/box\n",
       kOtherMounts + kV1Mounts,
       300 * MB, 200 * MB},
      {"version 1 mounted together with cpu: found by its super options, not by a folder named memory",
       {{"/sys/fs/cgroup/cpu,memory/box/memory.limit_in_bytes", "800000000"},
        {"/sys/fs/cgroup/cpu,memory/box/memory.usage_in_bytes", "100000000"},
        {"/sys/fs/cgroup/cpu,memory/box/memory.stat", "inactive_file 20000000\n"},
        // Not mounted: a folder that merely has the name is not read.
        {"/sys/fs/cgroup/memory/box/memory.limit_in_bytes", "1000"}},
       "4:cpu,memory:/box\n3:cpuset:/box\n",
       kOtherMounts +
           "32 23 0:29 / /sys/fs/cgroup ro shared:9 - tmpfs tmpfs ro,mode=755\n"
           "33 32 0:30 / /sys/fs/cgroup/cpuset rw,relatime shared:10 - cgroup cgroup rw,cpuset\n"
           "34 32 0:31 / /sys/fs/cgroup/cpu,memory rw,relatime shared:11 - cgroup cgroup rw,cpu,memory\n",
       720 * MB, 80 * MB},
      {"a mount point with a space, escaped in mountinfo",
       {{"/cg roups/box/memory.limit_in_bytes", "400000000"},
        {"/cg roups/box/memory.usage_in_bytes", "0"}},
       "4:memory:/box\n",
       "36 23 0:33 / /cg\\040roups rw,relatime - cgroup cgroup rw,memory\n",
       400 * MB, 0.0},
      {"a container's view: the mount's root is its own group, and the walk stops at the mount point",
       {{"/sys/fs/cgroup/memory.max", "700000000"},
        {"/sys/fs/cgroup/memory.current", "300000000"},
        {"/sys/fs/cgroup/ctr/memory.max", "600000000"},
        {"/sys/fs/cgroup/ctr/memory.current", "100000000"},
        // The full path under the mount point is not the group.
        {"/sys/fs/cgroup/kubepods/pod1/ctr/memory.max", "1000"},
        // Nor is the mount point's parent.
        {"/sys/fs/memory.max", "1000"}},
       "0::/kubepods/pod1/ctr\n",
       "30 23 0:26 /kubepods/pod1 /sys/fs/cgroup rw,relatime - cgroup2 cgroup2 rw\n",
       400 * MB, 300 * MB},
      {"a group outside the mounted sub-tree is skipped",
       {{"/sys/fs/cgroup/memory.max", "700000000"}},
       "0::/elsewhere/job\n",
       "30 23 0:26 /kubepods/pod1 /sys/fs/cgroup rw,relatime - cgroup2 cgroup2 rw\n",
       -1.0},
      {"a group over its limit leaves nothing, not less",
       {{"/sys/fs/cgroup/full/memory.max", "500000000"},
        {"/sys/fs/cgroup/full/memory.current", "600000000"},
        {"/sys/fs/cgroup/full/memory.stat", "inactive_file 0\n"}},
       "0::/full\n",
       kV2Mount,
       0.0, 600 * MB},
      {"no limit anywhere on the path",
       {{"/sys/fs/cgroup/user.slice/memory.max", "max"},
        {"/sys/fs/cgroup/user.slice/memory.current", "100000000"},
        {"/sys/fs/cgroup/user.slice/job/memory.max", "max"},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712"}},
       "0::/user.slice/job\n",
       kV2Mount,
       -1.0},
      {"version 1 without a limit",
       {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712"},
        {"/sys/fs/cgroup/memory/box/memory.limit_in_bytes", "9223372036854771712"},
        {"/sys/fs/cgroup/memory/box/memory.usage_in_bytes", "100000000"}},
       "4:memory:/box\n0::/box\n",
       kV1Mounts,
       -1.0},
      {"a usage that cannot be read: the limit alone",
       {{"/sys/fs/cgroup/job/memory.max", "500000000"},
        {"/sys/fs/cgroup/job/memory.current", kFolder},
        {"/sys/fs/cgroup/job/memory.stat", "inactive_file 100000000\n"},
        {"/sys/fs/cgroup/memory.max", "600000000"}},  // and an ancestor without the file at all
       "0::/job\n",
       kV2Mount,
       500 * MB, 0.0, 500 * MB},
      {"\"max\" in the group, a limit above it",
       {{"/sys/fs/cgroup/a/memory.max", "1000000000"},
        {"/sys/fs/cgroup/a/memory.current", "400000000"},
        {"/sys/fs/cgroup/a/b/memory.max", "max"},
        {"/sys/fs/cgroup/a/b/memory.current", "350000000"}},
       "0::/a/b\n",
       kV2Mount,
       600 * MB, 400 * MB, 1000 * MB},
      {"no mountinfo: version 1 under /sys/fs/cgroup/memory",
       {{"/sys/fs/cgroup/memory/box/memory.limit_in_bytes", "500000000"},
        {"/sys/fs/cgroup/memory/box/memory.usage_in_bytes", "150000000"},
        {"/sys/fs/cgroup/memory/box/memory.stat", "total_inactive_file 0\n"}},
       "4:memory:/box\n0::/\n",
       "",
       350 * MB, 150 * MB},
      {"no cgroup file system in mountinfo: version 2 beside version 1, under unified",
       {{"/sys/fs/cgroup/unified/app/memory.max", "1500000000"},
        {"/sys/fs/cgroup/unified/app/memory.current", "500000000"}},
       "0::/app\n",
       kOtherMounts,
       1000 * MB, 500 * MB},
      {"nothing to read", {}, "", "", -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string prefix = test_files::MakeTempDir("korvane_cgroup_room");
    ASSERT_FALSE(prefix.empty());
    ASSERT_NO_FATAL_FAILURE(WriteTree(prefix, c.files));
    const ControlGroupRoom got = ControlGroupMemoryRoom(c.cgroups, c.mountinfo, 0.0, prefix);
    if (c.want < 0.0) {
      EXPECT_LT(got.room, 0.0);
    } else {
      EXPECT_DOUBLE_EQ(got.room, c.want);
      EXPECT_DOUBLE_EQ(got.held, c.want_held);
      if (c.want_limit >= 0.0) {
        EXPECT_DOUBLE_EQ(got.limit, c.want_limit);
      }
    }
    test_files::RemoveDir(prefix);
  }
}

// What a group holds is what its statistics count, without the charge
// batches that its usage shows beside it: others in a group are counted as
// they are, never lessened by batches that may not be there. Statistics that
// lag behind the charges are held within the usage and the usage less the
// most the batches can be; the inactive file cache is given back.
TEST(ControlGroupMemory, WhatAGroupHoldsIsCountedByItsStatistics) {
  constexpr double kBatches = 2 * MB;
  const std::string v1 = "/sys/fs/cgroup/memory/box/";
  const std::string v2 = "/sys/fs/cgroup/job/";
  const std::string v1_cgroups = "4:memory:/box\n0::/box\n";
  const std::string v2_cgroups = "0::/job\n";
  struct StatCase {
    const char* name;
    Files files;
    std::string cgroups, mountinfo;
    double want_held;
  } cases[] = {
      {"version 1: total_rss, total_cache and the kernel's objects; 1.2 MB of batches left out",
       {{v1 + "memory.limit_in_bytes", "50000000"},
        {v1 + "memory.usage_in_bytes", "30000000"},
        {v1 + "memory.stat", "cache 1\nrss 1\ntotal_cache 5000000\ntotal_rss 21000000\ntotal_inactive_file 1000000\n"},
        {v1 + "memory.kmem.usage_in_bytes", "2800000"}},
       v1_cgroups, kV1Mounts, 27.8 * MB},
      {"version 1 without the kernel's objects' file: the pages alone",
       {{v1 + "memory.limit_in_bytes", "50000000"},
        {v1 + "memory.usage_in_bytes", "30000000"},
        {v1 + "memory.stat", "total_cache 5000000\ntotal_rss 23000000\ntotal_inactive_file 0\n"}},
       v1_cgroups, kV1Mounts, 28 * MB},
      {"version 2: anon, file, kernel and sock",
       {{v2 + "memory.max", "50000000"},
        {v2 + "memory.current", "30000000"},
        {v2 + "memory.stat",
         "anon 20000000\nfile 5000000\nkernel 3000000\nkernel_stack 100\npagetables 100\nsock 500000\n"
         "inactive_file 1000000\n"}},
       v2_cgroups, kV2Mount, 27.5 * MB},
      {"version 2 without \"kernel\": its parts",
       {{v2 + "memory.max", "50000000"},
        {v2 + "memory.current", "30000000"},
        {v2 + "memory.stat",
         "anon 20000000\nfile 5000000\nkernel_stack 1000000\npagetables 800000\nsec_pagetables 0\n"
         "percpu 200000\nslab 700000\nvmalloc 300000\nsock 500000\ninactive_file 1000000\n"}},
       v2_cgroups, kV2Mount, 27.5 * MB},
      // The batches are at most 2 MB: a count 3 MB below the usage lags.
      {"statistics that lag below the usage less the batches",
       {{v2 + "memory.max", "50000000"},
        {v2 + "memory.current", "30000000"},
        {v2 + "memory.stat", "anon 22000000\nfile 5000000\nkernel 0\nsock 0\ninactive_file 1000000\n"}},
       v2_cgroups, kV2Mount, 27 * MB},
      {"statistics that lag above the usage",
       {{v2 + "memory.max", "50000000"},
        {v2 + "memory.current", "30000000"},
        {v2 + "memory.stat", "anon 26000000\nfile 5000000\nkernel 0\nsock 0\ninactive_file 1000000\n"}},
       v2_cgroups, kV2Mount, 29 * MB},
      {"statistics that do not tell it: the usage",
       {{v2 + "memory.max", "50000000"},
        {v2 + "memory.current", "30000000"},
        {v2 + "memory.stat", "inactive_file 1000000\n"}},
       v2_cgroups, kV2Mount, 29 * MB},
  };
  for (const StatCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string prefix = test_files::MakeTempDir("korvane_cgroup_stat");
    ASSERT_FALSE(prefix.empty());
    ASSERT_NO_FATAL_FAILURE(WriteTree(prefix, c.files));
    const ControlGroupRoom got = ControlGroupMemoryRoom(c.cgroups, c.mountinfo, kBatches, prefix);
    EXPECT_NEAR(got.held, c.want_held, 1.0);
    EXPECT_NEAR(got.room, 50 * MB - c.want_held, 1.0);
    EXPECT_NEAR(got.limit, 50 * MB, 1.0);
    test_files::RemoveDir(prefix);
  }
}

// What a group is charged with beside the process's own pages covers what
// was measured in version-1 groups on 8 processors at the checks of runs
// with 1, 8 and 64 threads: the kernel's objects (0.15, 0.34, 1.83 MB).
TEST(ControlGroupMemory, TheAllowancesCoverWhatWasMeasured) {
  EXPECT_GE(GroupKernelCharge(1), 0.15 * MB);
  EXPECT_GE(GroupKernelCharge(8), 0.34 * MB);
  EXPECT_GE(GroupKernelCharge(64), 1.83 * MB);
}

}  // namespace
