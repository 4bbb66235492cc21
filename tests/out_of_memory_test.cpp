// Memory that is not there: what limits this process, how a need is held
// against it, what a failed allocation notes, and that a failed allocation
// inside a parallel region reaches the caller as std::bad_alloc instead of
// ending the process.

#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "base/AlignedArray.h"
#include "base/AllocationFailure.h"
#include "base/Allocator.h"
#include "base/IO.h"
#include "base/MemoryLimit.h"
#include "fourier_fixture.h"
#include "mem/MEMData3D.h"
#include "mem/engine/ParallelSlices.h"
#include "mem_model.h"
#include "sanitizer_build.h"
#include "test_files.h"

namespace {

constexpr double GB = 1e9;
constexpr double MB = 1e6;

// ----------------------------------------------------- needs and limits

// A need is held against each limit in that limit's own measure: what the
// run writes against the machine and the control group, what it maps
// against ulimit -v and -d, each less what the process holds already. The
// limit it exceeds by the most is the one named, with the process's totals.
TEST(MemoryLimit, NeedIsHeldAgainstEachLimitInItsOwnMeasure) {
  const ProcessMemory held{0.3 * GB, 0.5 * GB, 0.4 * GB};  // resident, mapped, data
  struct Case {
    const char* name;
    MemoryFigures f;  // available, address limit, data limit, group room (held as above)
    MemoryNeed need;  // touched, mapped
    MemoryShortfall want;
  } cases[] = {
      {"fits everywhere", {25 * GB, 8 * GB, -1, -1, held}, {2 * GB, 2 * GB}, {}},
      {"nothing set: the machine", {1 * GB, -1, -1, -1, held}, {2 * GB, 2 * GB},
       {MemoryLimitKind::kPhysical, 2.3 * GB, 1.3 * GB}},
      {"ulimit -v counts all that is mapped", {25 * GB, 2 * GB, -1, -1, held}, {1 * GB, 1.6 * GB},
       {MemoryLimitKind::kAddressSpace, 2.1 * GB, 2 * GB}},
      // A reservation that is never written counts against the mapping
      // limits only.
      {"a reservation is not memory", {1.2 * GB, -1, -1, 1.2 * GB, held}, {1 * GB, 3 * GB}, {}},
      {"ulimit -d", {25 * GB, 8 * GB, 1.5 * GB, -1, held}, {1 * GB, 1.2 * GB},
       {MemoryLimitKind::kDataSize, 1.6 * GB, 1.5 * GB}},
      {"the group's room", {25 * GB, 8 * GB, -1, 0.5 * GB, held}, {0.8 * GB, 0.8 * GB},
       {MemoryLimitKind::kControlGroup, 1.1 * GB, 0.8 * GB}},
      // Of what the process holds, the group holds only what it was charged
      // with (pages of the libraries that another group read first are not
      // its own): what the process may use stays within the group's limit.
      {"the group's share", {25 * GB, 8 * GB, -1, 0.5 * GB, held, 0.1 * GB}, {0.8 * GB, 0.8 * GB},
       {MemoryLimitKind::kControlGroup, 0.9 * GB, 0.6 * GB}},
      {"a group that holds more than the process", {25 * GB, 8 * GB, -1, 0.5 * GB, held, 2 * GB},
       {0.8 * GB, 0.8 * GB}, {MemoryLimitKind::kControlGroup, 1.1 * GB, 0.8 * GB}},
      {"the limit exceeded by the most is named", {2 * GB, 1 * GB, -1, -1, held}, {3 * GB, 3 * GB},
       {MemoryLimitKind::kAddressSpace, 3.5 * GB, 1 * GB}},
      // A limit that the process has used up already leaves nothing, not less.
      {"limit used up", {25 * GB, 0.4 * GB, -1, -1, held}, {0.1 * GB, 0.1 * GB},
       {MemoryLimitKind::kAddressSpace, 0.6 * GB, 0.5 * GB}},
      {"a need of nothing fits a full group", {25 * GB, -1, -1, 0, held}, {0, 0}, {}},
      {"nothing known", {-1, -1, -1, -1, held}, {100 * GB, 100 * GB}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MemoryShortfall got = FindMemoryShortfall(c.need, c.f);
    EXPECT_EQ(got.kind, c.want.kind);
    if (c.want.kind != MemoryLimitKind::kUnknown) {
      EXPECT_NEAR(got.need, c.want.need, 1.0);
      EXPECT_NEAR(got.allowed, c.want.allowed, 1.0);
    }
  }
}

// In a control group the process is held to have its own pages (RssAnon
// and VmPTE) and the kernel's objects for it, an allowance above what they
// take: the figure named for a group to itself does not move with what the
// group's statistics count of the kernel's objects, and a limit set to it
// lets the need pass again. What the group holds beyond the process's share
// is other processes', which leaves the process less, counted as it is.
TEST(MemoryLimit, AGroupsFigureCountsWhatOthersHoldAsItIs) {
  const ProcessMemory held{20 * MB, 300 * MB, 250 * MB, 14 * MB};  // resident, mapped, data, own
  const double kernel = 0.8 * MB;
  const double mine = 14 * MB + kernel;
  const double named = mine + 40 * MB + kGroupFigureMargin;  // own, kernel, the need
  struct Case {
    const char* name;
    double group_held, group_limit, touched;
    MemoryShortfall want;
    double group_room = -1.0;  // the path's room; negative: the limit less what the group holds
  } cases[] = {
      {"alone: the kernel's objects below their allowance", 14.3 * MB, 20 * MB, 40 * MB,
       {MemoryLimitKind::kControlGroup, named, 20 * MB}},
      {"alone: the group holds just the process's share", mine, 20 * MB, 40 * MB,
       {MemoryLimitKind::kControlGroup, named, 20 * MB}},
      {"a limit set to the figure, alone", 14.3 * MB, named, 40 * MB, {}},
      {"a limit set to the figure, the group holding the process's share", mine, named, 40 * MB, {}},
      // 0.2 MB of others' pages fit in no allowance of the process's.
      {"others hold 0.2 MB", mine + 0.2 * MB, named, 40 * MB,
       {MemoryLimitKind::kControlGroup, named, named - 0.2 * MB}},
      {"others hold 25 MB", mine + 25 * MB, 50 * MB, 40 * MB,
       {MemoryLimitKind::kControlGroup, named, 25 * MB}},
      {"others hold 25 MB, the limit raised by the shortfall", mine + 25 * MB, named + 25 * MB, 40 * MB, {}},
      // An ancestor with 100 MB that holds 90 MB leaves the least room; the
      // group's own limit of 50 MB is the smallest.
      {"an ancestor that others have filled", 90 * MB, 50 * MB, 40 * MB,
       {MemoryLimitKind::kControlGroup, named, mine + 10 * MB}, 10 * MB},
      {"a need of nothing fits a full group", 20 * MB, 20 * MB, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFigures f;
    f.available = 25 * GB;
    f.held = held;
    f.group_held = c.group_held;
    f.group_room = c.group_room >= 0.0 ? c.group_room : std::max(0.0, c.group_limit - c.group_held);
    f.group_limit = c.group_limit;
    f.group_kernel = kernel;
    const MemoryShortfall got = FindMemoryShortfall({c.touched, c.touched}, f);
    EXPECT_EQ(got.kind, c.want.kind);
    if (c.want.kind != MemoryLimitKind::kUnknown) {
      EXPECT_NEAR(got.need, c.want.need, 1.0);
      EXPECT_NEAR(got.allowed, c.want.allowed, 1.0);
    }
  }
}

// Figures read at every size: MB below a GB, and as many decimals as tell
// the two apart, so that "needs 0.0 GB, may use 0.0 GB" cannot appear. What
// it needs is rounded up, what the process may use down: a limit set to the
// figure named is enough, and none is said to allow more than it does.
TEST(MemoryLimit, FiguresReadAtEverySize) {
  struct Case {
    double need, allowed;
    const char* want;
  } cases[] = {
      {10.8e9, 1.4e9, "it needs at least 10.8 GB, this process may use 1.4 GB (address-space limit)"},
      {2.113e9, 2.1e9, "it needs at least 2.12 GB, this process may use 2.10 GB (address-space limit)"},
      {60e6, 35e6, "it needs at least 60 MB, this process may use 35 MB (address-space limit)"},
      {1.2e9, 0.9e9, "it needs at least 1.2 GB, this process may use 0.9 GB (address-space limit)"},
      // Rounded to the nearest, 1.11 against 1.11: up and down at the
      // decimal that tells them apart.
      {1.1098e9, 1.1087e9, "it needs at least 1.110 GB, this process may use 1.108 GB (address-space limit)"},
      {1.10981e9, 1.1e9, "it needs at least 1.11 GB, this process may use 1.10 GB (address-space limit)"},
      {89.4e6, 82.7e6, "it needs at least 90 MB, this process may use 82 MB (address-space limit)"},
      {195.0023e6, 194.9901e6, "it needs at least 195.01 MB, this process may use 194.99 MB (address-space limit)"},
      // Rounded up, a need grows by a hundredth of itself at most.
      {1.111e9, 0.5e9, "it needs at least 1.12 GB, this process may use 0.50 GB (address-space limit)"},
      {10.8e9 + 1, 1.4e9, "it needs at least 10.9 GB, this process may use 1.4 GB (address-space limit)"},
      // A figure already whole stays as it is.
      {195e6, 150e6, "it needs at least 195 MB, this process may use 150 MB (address-space limit)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShortfallText({MemoryLimitKind::kAddressSpace, c.need, c.allowed}), c.want);
  EXPECT_EQ(ShortfallText({MemoryLimitKind::kPhysical, 25.3e9, 25e9}),
            "it needs at least 25.3 GB, the machine has 25.0 GB available");
  EXPECT_EQ(ShortfallText({MemoryLimitKind::kDataSize, 3e9, 2e9}),
            "it needs at least 3.0 GB, this process may use 2.0 GB (data-size limit)");
  EXPECT_EQ(ShortfallText({MemoryLimitKind::kControlGroup, 500e6, 300e6}),
            "it needs at least 500 MB, this process may use 300 MB (memory limit of its control group)");
  // A check's need a hair above the limit is still a need: "at least".
  EXPECT_EQ(ShortfallText({MemoryLimitKind::kAddressSpace, 195.0023e6, 194.99e6}),
            "it needs at least 195.01 MB, this process may use 194.99 MB (address-space limit)");
  // A small allocation that found the limit used up tells no more than
  // that: one figure, rounded down.
  EXPECT_EQ(ShortfallText({MemoryLimitKind::kAddressSpace, 1.0003e9, 1.0001e9, true}),
            "it needs more than 1.0 GB, all that this process may use (address-space limit)");
  EXPECT_EQ(ShortfallText({MemoryLimitKind::kAddressSpace, 153.6e6, 153.6e6, true}),
            "it needs more than 153 MB, all that this process may use (address-space limit)");
  EXPECT_EQ(ShortfallText({MemoryLimitKind::kPhysical, 2e9, 2e9, true}),
            "it needs more than the 2.0 GB the machine has available");
  EXPECT_EQ(ShortfallText({}), "");
}

// The machine's figure is what the kernel can still give: the memory it
// reports available (free, and caches it can drop) and the free swap, not
// the installed total, which a run would only get after others had been
// killed.
TEST(MemoryLimit, MachineMemoryIsWhatIsAvailable) {
  struct Case {
    const char* meminfo;
    double want;
  } cases[] = {
      {"MemTotal:       24682120 kB\nMemFree:        22222692 kB\nMemAvailable:   23321852 kB\n"
       "SwapTotal:             0 kB\nSwapFree:              0 kB\n",
       23321852 * 1024.0},
      {"MemTotal: 8000000 kB\nMemAvailable: 1000000 kB\nSwapFree: 2000000 kB\n", 3000000 * 1024.0},
      {"MemTotal: 8000000 kB\nMemFree: 1000000 kB\n", -1.0},  // an old kernel: the installed total decides
      {"", -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meminfo);
    EXPECT_DOUBLE_EQ(AvailableMemoryBytes(c.meminfo), c.want);
  }
}

// What the kernel maps where no limit stops it first, by its overcommit rule:
// the heuristic refuses one mapping beyond the machine's memory and swap
// (measured: a thread's stack of MemTotal maps on a machine without swap,
// one a page larger does not), the strict rule all beyond what the commit
// limit leaves, and "always" has no such bound.
TEST(MemoryLimit, WhatTheKernelMapsByItsOvercommitRule) {
  const std::string meminfo =
      "MemTotal:       24682072 kB\nMemAvailable:   24193788 kB\nSwapTotal:       2000000 kB\n"
      "CommitLimit:    12341036 kB\nCommitted_AS:     139592 kB\n";
  struct Case {
    const char* overcommit;
    std::string meminfo;
    double one, all;
  } cases[] = {
      {"0\n", meminfo, (24682072 + 2000000) * 1024.0, -1},
      {"0\n", "MemTotal: 24682072 kB\n", 24682072 * 1024.0, -1},
      {"1\n", meminfo, -1, -1},
      {"2\n", meminfo, (12341036 - 139592) * 1024.0, (12341036 - 139592) * 1024.0},
      {"2\n", "CommitLimit: 1000 kB\nCommitted_AS: 3000 kB\n", 0, 0},  // over-committed already
      // Nothing read: no bound.
      {"0\n", "MemAvailable: 1000 kB\n", -1, -1},
      {"2\n", "CommitLimit: 1000 kB\n", -1, -1},
      {"", meminfo, -1, -1},
      {"x\n", meminfo, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("overcommit_memory ") + c.overcommit + c.meminfo);
    // Reserves that count only under the strict rule.
    const KernelMappingRoom room = KernelMappingRoomFromText(c.overcommit, c.meminfo, "", "", false);
    EXPECT_DOUBLE_EQ(room.one, c.one);
    EXPECT_DOUBLE_EQ(room.all, c.all);
    if (c.all < 0.0) {
      const KernelMappingRoom kept =
          KernelMappingRoomFromText(c.overcommit, c.meminfo, "8192\n", "131072\n", false);
      EXPECT_DOUBLE_EQ(kept.one, c.one);
      EXPECT_DOUBLE_EQ(kept.all, c.all);
    }
  }
}

// Under the strict rule the kernel maps new pages while what is committed
// with them stays below what it allows (__vm_enough_memory in mm/util.c):
// CommitLimit, less admin_reserve_kbytes for a process without
// CAP_SYS_ADMIN, less min(total_vm / 32, user_reserve_kbytes). The room is
// what that leaves above Committed_AS. Here CommitLimit is 12 GiB (12582912
// kB), the reserves are 8192 and 131072 kB, and the process maps 100 MiB
// and three stacks of 3 GiB (9437184 kB) with a guard page each: 9539596
// kB, whose 32nd (298112 kB) is above the user reserve, kept back whole.
// With 9 GiB and 16 MiB spare (Committed_AS 3129344 kB):
//   12582912 - 8192 - 131072 - 3129344 = 9314304 kB, no administrator
//   12582912        - 131072 - 3129344 = 9322496 kB, an administrator
// both below the stacks; with 9 GiB and 132 MiB (3010560 kB):
//   12582912 - 8192 - 131072 - 3010560 = 9433088 kB, 4 MiB below them
//   12582912        - 131072 - 3010560 = 9441280 kB, 4 MiB above.
TEST(MemoryLimit, TheStrictRuleKeepsItsReservesBack) {
  const std::string spare_16 = "CommitLimit: 12582912 kB\nCommitted_AS: 3129344 kB\n";
  const std::string spare_132 = "CommitLimit: 12582912 kB\nCommitted_AS: 3010560 kB\n";
  const std::string none_spare = "CommitLimit: 12582912 kB\nCommitted_AS: 12582912 kB\n";
  constexpr double kWithStacks = 9539596 * 1024.0;
  struct Case {
    const char* name;
    std::string meminfo;
    const char* admin_reserve;
    const char* user_reserve;
    bool administrator;
    double address_space;
    double room_kb;  // what the new mappings may take
  } cases[] = {
      {"16 MiB spare, no administrator", spare_16, "8192\n", "131072\n", false, kWithStacks, 9314304},
      {"16 MiB spare, an administrator", spare_16, "8192\n", "131072\n", true, kWithStacks, 9322496},
      {"132 MiB spare, no administrator", spare_132, "8192\n", "131072\n", false, kWithStacks, 9433088},
      {"132 MiB spare, an administrator", spare_132, "8192\n", "131072\n", true, kWithStacks, 9441280},
      // A small process: its 32nd, not the reserve: 320 MiB is 327680 kB,
      // 12582912 - 327680 / 32 - 3129344 = 9443328 kB.
      {"a 32nd of a small address space", spare_16, "8192\n", "131072\n", true, 327680 * 1024.0, 9443328},
      // Reserves set to 0, or that cannot be read: nothing kept back,
      // 12582912 - 3129344 = 9453568 kB.
      {"no reserves", spare_16, "0\n", "0\n", false, kWithStacks, 9453568},
      {"reserves unread", spare_16, "", "", false, kWithStacks, 9453568},
      // Kept back beyond what is left: nothing, not less.
      {"nothing left", none_spare, "8192\n", "131072\n", false, kWithStacks, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KernelMappingRoom room =
        KernelMappingRoomFromText("2\n", c.meminfo, c.admin_reserve, c.user_reserve, c.administrator);
    EXPECT_DOUBLE_EQ(CommitRoom(room, c.address_space), c.room_kb * 1024.0);
  }
  // Other rules set no such bound.
  EXPECT_LT(CommitRoom(KernelMappingRoomFromText("0\n", spare_16, "8192", "131072", false), 1e9), 0.0);
  EXPECT_LT(CommitRoom(KernelMappingRoomFromText("1\n", spare_16, "8192", "131072", false), 1e9), 0.0);
}

// The kernel spares the admin reserve a process with CAP_SYS_ADMIN in the
// initial user namespace, not root of a namespace of its own.
TEST(MemoryLimit, AnAdministratorAsTheKernelTakesIt) {
  const std::string initial = "         0          0 4294967295\n";
  struct Case {
    const char* name;
    std::string status, uid_map;
    bool want;
  } cases[] = {
      {"root", "Name:\tkorvane\nCapEff:\t000001ffffffffff\n", initial, true},
      {"CAP_SYS_ADMIN alone", "CapEff:\t0000000000200000\n", initial, true},
      {"a user", "CapInh:\t0000000000000000\nCapEff:\t0000000000000000\n", initial, false},
      {"root without CAP_SYS_ADMIN", "CapEff:\t000001ffffdfffff\n", initial, false},
      {"root of a user namespace", "CapEff:\t000001ffffffffff\n", "         0     100000      65536\n", false},
      {"a namespace that maps one user", "CapEff:\t000001ffffffffff\n", "         0       1000          1\n", false},
      {"no capabilities read", "Name:\tkorvane\n", initial, false},
      {"no map read", "CapEff:\t000001ffffffffff\n", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KernelAdministrator(c.status, c.uid_map), c.want);
  }
}

TEST(MemoryLimit, WhatTheProcessHoldsFromItsStatus) {
  const ProcessMemory m = ProcessMemoryFromStatus(
      "Name:\tkorvane\nVmPeak:\t  200000 kB\nVmSize:\t  150000 kB\nVmHWM:\t   90000 kB\nVmRSS:\t   80000 kB\n"
      "VmData:\t  120000 kB\n");
  EXPECT_DOUBLE_EQ(m.resident, 80000 * 1024.0);
  EXPECT_DOUBLE_EQ(m.mapped, 150000 * 1024.0);
  EXPECT_DOUBLE_EQ(m.data, 120000 * 1024.0);
  // A status without RssAnon (kernels before 4.5) tells nothing of the
  // process's own pages.
  EXPECT_EQ(m.own, 0.0);
  const ProcessMemory none = ProcessMemoryFromStatus("");
  EXPECT_EQ(none.resident + none.mapped + none.data + none.own, 0.0);
  // Its own pages: those it wrote, and their page tables; not the files it
  // maps.
  const ProcessMemory own = ProcessMemoryFromStatus(
      "VmRSS:\t   80000 kB\nRssAnon:\t   60000 kB\nRssFile:\t   20000 kB\nRssShmem:\t       0 kB\n"
      "VmPTE:\t     200 kB\nThreads:\t8\n");
  EXPECT_DOUBLE_EQ(own.own, 60200 * 1024.0);
}

// Lists of many small objects are counted block by block before they are
// made: each block as the C library's allocator takes it (its usable size
// and its header).
TEST(MemoryLimit, HeapBlocksAsTheAllocatorTakesThem) {
  if (sanitizer_build::kSanitized) GTEST_SKIP() << "the sanitizers bring an allocator of their own";
  for (std::size_t n : {0, 1, 8, 24, 25, 40, 112, 120, 121, 576, 768, 4000}) {
    void* p = std::malloc(n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(HeapBlockBytes(n), static_cast<double>(malloc_usable_size(p) + 8)) << n << " bytes";
    std::free(p);
  }
}

// -------------------------------------------------- a failed allocation

// The limit a failed allocation ran into is the one that what the process
// held, with the allocation, exceeds; the figures are those totals.
TEST(AllocationFailure, TheLimitItRanIntoIsNamed) {
  AllocationFailure f;
  f.known = true;
  f.bytes = 0.3 * GB;
  f.held = {0.5 * GB, 1.9 * GB, 1.2 * GB};
  struct Case {
    const char* name;
    MemoryFigures now;
    MemoryShortfall want;
  } cases[] = {
      {"ulimit -v", {20 * GB, 2 * GB, -1, -1, {}}, {MemoryLimitKind::kAddressSpace, 2.2 * GB, 2 * GB}},
      {"ulimit -d", {20 * GB, 8 * GB, 1.4 * GB, -1, {}}, {MemoryLimitKind::kDataSize, 1.5 * GB, 1.4 * GB}},
      {"neither: the machine", {0.1 * GB, -1, -1, -1, {}}, {MemoryLimitKind::kPhysical, 0.8 * GB, 0.6 * GB}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MemoryShortfall got = FailureShortfall(f, c.now);
    EXPECT_EQ(got.kind, c.want.kind);
    EXPECT_NEAR(got.need, c.want.need, 1.0);
    EXPECT_NEAR(got.allowed, c.want.allowed, 1.0);
  }
}

// Once a memory check has passed, a failure names what the whole run was
// planned to hold where that is more than what the process held with the
// allocation: a limit raised to the figure lets the run pass, not only the
// allocation that failed.
TEST(AllocationFailure, ThePlannedPeakIsWhatTheRunNeeds) {
  AllocationFailure f;
  f.known = true;
  f.bytes = 16 * MB;
  f.held = {0.15 * GB, 0.21 * GB, 0.2 * GB};
  const MemoryFigures now{20 * GB, 0.217 * GB, -1, -1, {}};
  NotePlannedPeak({0.02 * GB, 0.04 * GB, 0.03 * GB}, {0.39 * GB, 0.386 * GB});
  MemoryShortfall got = FailureShortfall(f, now);
  EXPECT_EQ(got.kind, MemoryLimitKind::kAddressSpace);
  EXPECT_NEAR(got.need, 0.426 * GB, 1.0);
  EXPECT_EQ(ShortfallText(got), "it needs at least 426 MB, this process may use 217 MB (address-space limit)");
  // A plan below what the failure shows: the failure's figure.
  NotePlannedPeak({0.02 * GB, 0.04 * GB, 0.03 * GB}, {0.1 * GB, 0.1 * GB});
  got = FailureShortfall(f, now);
  EXPECT_NEAR(got.need, 0.226 * GB, 1.0);
  NotePlannedPeak({}, {});
}

// Every allocation that fails is noted with its size and what the process
// held, whichever way it was made: new (a vector), an aligned work array,
// or the program's own note before a throw.
TEST(AllocationFailureDeathTest, EveryFailedAllocationIsNoted) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (sanitizer_build::kSanitized) GTEST_SKIP() << sanitizer_build::kNoAddressSpaceLimit;
  struct Way {
    const char* name;
    void (*allocate)(std::size_t bytes);
  } ways[] = {
      {"new", [](std::size_t bytes) { std::vector<char> v(bytes); }},
      {"aligned array", [](std::size_t bytes) { FreeAligned(*new double*(AlignedArray<double>(bytes / 8))); }},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    auto run = [&w]() {
      // 64 GB cannot fit under an address-space limit of what the process
      // holds plus 1 GB.
      const ProcessMemory held = ProcessMemoryFromStatus(test_files::ReadFile("/proc/self/status"));
      const rlim_t limit = static_cast<rlim_t>(held.mapped + GB);
      const rlimit r{limit, RLIM_INFINITY};
      if (held.mapped <= 0.0 || setrlimit(RLIMIT_AS, &r) != 0) std::_Exit(6);
      const std::size_t bytes = std::size_t{64} << 30;
      try {
        w.allocate(bytes);
      } catch (const std::bad_alloc&) {
        const AllocationFailure f = LastAllocationFailure();
        const bool size_right = f.known && f.bytes == static_cast<double>(bytes);
        const bool held_right = f.held.mapped > 0.5 * held.mapped && f.held.mapped < held.mapped + GB;
        std::_Exit(size_right && held_right ? 0 : 3);
      }
      std::_Exit(2);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
  }
}

// A failure on a worker whose stack is the runtime's least (OMP_STACKSIZE=16K,
// of which the thread's descriptor and thread-local storage take a part) is
// noted and thrown within that stack, with room to spare for the worker's
// own frames above it: the note reads what the process holds without a
// large frame. The thread runs on 16 KB of a mapping with a guard page below
// (a frame past the end is a segmentation fault, as on the runtime's
// threads), painted, so that how deep the path went can be seen. Run in a
// process of its own, where no exception has been thrown before (the first
// one's unwinding goes deepest).
TEST(AllocationFailureDeathTest, NotedAndThrownOnTheLeastStack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (sanitizer_build::kSanitized) GTEST_SKIP() << "the sanitizer runtime needs larger stacks of its own";
  auto run = []() {
    constexpr std::size_t kStack = 16 * 1024, kGuard = 4096;
    constexpr unsigned char kPaint = 0xA5;
    char* map = static_cast<char*>(mmap(nullptr, kGuard + kStack, PROT_READ | PROT_WRITE,
                                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0));
    if (map == MAP_FAILED || mprotect(map, kGuard, PROT_NONE) != 0) std::_Exit(4);
    unsigned char* stack = reinterpret_cast<unsigned char*>(map + kGuard);
    // The bytes a thread that does nothing writes (its descriptor, its
    // thread-local storage, its first frames), then those the failure adds.
    auto written = [&](void* (*body)(void*)) {
      std::memset(stack, kPaint, kStack);
      pthread_attr_t attr;
      pthread_t thread;
      if (pthread_attr_init(&attr) != 0 || pthread_attr_setstack(&attr, stack, kStack) != 0 ||
          pthread_create(&thread, &attr, body, nullptr) != 0)
        std::_Exit(5);
      pthread_join(thread, nullptr);
      pthread_attr_destroy(&attr);
      std::size_t untouched = 0;
      while (untouched < kStack && stack[untouched] == kPaint) ++untouched;
      return kStack - untouched;
    };
    static bool noted = false;
    const std::size_t idle = written([](void*) -> void* { return nullptr; });
    const std::size_t failing = written([](void*) -> void* {
      constexpr double kBytes = 3e9;
      try {
        ThrowAllocationFailure(kBytes);
      } catch (const std::bad_alloc&) {
        const AllocationFailure f = LastAllocationFailure();
        noted = f.known && f.bytes == kBytes && f.held.mapped > 0.0 && f.held.resident > 0.0;
      }
      return nullptr;
    });
    if (!noted) std::_Exit(3);
    // A worker's frames down to its allocation and the thread's own share
    // leave about 11 KB: the failure takes at most half the stack.
    std::_Exit(failing - idle <= kStack / 2 ? 0 : 2);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

// ------------------------------------------- failures in parallel regions

// A slice whose work throws does not end the process: the other slices
// finish, and the exception reaches the caller after the region.
TEST(ForEachSliceDeathTest, AFailedSliceReachesTheCaller) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = []() {
    std::atomic<int> done{0};
    try {
      ForEachSlice(4, [&done](int t) {
        if (t == 1 || t == 3) throw std::bad_alloc();
        ++done;
      });
    } catch (const std::bad_alloc&) {
      std::_Exit(done == 2 ? 0 : 3);
    }
    std::_Exit(2);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

// The slices are filled in a parallel region: memory that is not there for
// them ends in std::bad_alloc for the caller (which the program reports),
// not in the runtime's end of the process.
TEST(MakeSlicesDeathTest, SlicesThatDoNotFitThrow) {
  if (sanitizer_build::kSanitized) GTEST_SKIP() << sanitizer_build::kNoAddressSpaceLimit;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = []() {
    IO::Printf = fx::NoPrintHook;
    mem_model::ModelSetup s = mem_model::P1TwoAtoms();
    for (int& g : s.grid) g = 128;
    s.max_reflections = 8;
    MEMData3D d;
    if (!mem_model::Build(d, s)) std::_Exit(4);
    d.SetThreadCount(2);
    d.transform_choice_ = 2;  // direct summation: nothing is allocated before the region
    MEMData3D::VoxelMap voxels;
    d.MapAsymmetricUnit(voxels);
    d.ChooseTransform();
    // No address space beyond what the process holds now.
    const std::string status = test_files::ReadFile("/proc/self/status");
    const std::size_t at = status.find("VmSize:");
    if (at == std::string::npos) std::_Exit(5);
    const rlim_t held = std::strtoull(status.c_str() + at + 7, nullptr, 10) * 1024;
    const rlimit limit{held, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(6);
    try {
      d.MakeSlices(voxels);
    } catch (const std::bad_alloc&) {
      std::_Exit(0);
    }
    std::_Exit(2);  // everything fitted: the test proves nothing
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
