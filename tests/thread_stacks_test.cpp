// The stacks of the thread team and the stack limit: OMP_STACKSIZE and
// GOMP_STACKSIZE read as the OpenMP runtime (GNU libgomp) reads them, the
// size it then gives a worker, and what that stack maps. The expected values
// are what a worker of a small OpenMP program was measured to get
// (pthread_getattr_np in the worker, and the growth of VmSize as the team
// started) with each text, with the thread library's minimum of 16 KB.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mem/engine/StackLimit.h"
#include "mem/engine/TeamMemory.h"
#include "sanitizer_build.h"

namespace {

constexpr unsigned long KB = 1024, MB = 1024 * KB, GB = 1024 * MB;

TEST(StackSizeText, ReadAsTheRuntimeReadsIt) {
  struct Case {
    const char* text;
    bool valid;
    unsigned long bytes;
  } cases[] = {
      // Kilobytes without a unit; B, K, M, G in either case.
      {"512", true, 512 * KB},
      {"16384", true, 16 * MB},
      {"1048576", true, GB},
      {"100b", true, 100},
      {"1024B", true, 1024},
      {"512k", true, 512 * KB},
      {"16K", true, 16 * KB},
      {"16m", true, 16 * MB},
      {"2g", true, 2 * GB},
      {"1G", true, GB},
      {"010", true, 10 * KB},  // decimal, not octal
      {"00016k", true, 16 * KB},
      // Spaces (any that strtoul skips) before the number, between it and
      // the unit, and after.
      {" 1M", true, MB},
      {"\t1M", true, MB},
      {"\v1M", true, MB},
      {"1M ", true, MB},
      {" 1 M ", true, MB},
      {"1 \tk", true, KB},
      {"1\n", true, KB},
      // A sign as strtoul reads it: '+' is nothing, '-' counts back from
      // 2^64 (and overflows the kilobyte shift unless the result is small).
      {"+1M", true, MB},
      {" +1M", true, MB},
      {"-0", true, 0},
      {"-1B", true, ULONG_MAX},
      {"-18446744073709535232B", true, 16 * KB},
      {"-1M", false, 0},
      {" -1M", false, 0},
      // The largest numbers the shift leaves within 64 bits.
      {"18446744073709551615B", true, ULONG_MAX},
      {"18014398509481983K", true, 18014398509481983UL * KB},
      {"17179869183G", true, 17179869183UL * GB},
      {"8589934592G", true, 8589934592UL * GB},
      // Rejected: the three, a number beyond 64 bits, a shift that
      // overflows.
      {"99999999999999999999", false, 0},
      {"17179869184G", false, 0},
      {"18014398509481984K", false, 0},
      {"18446744073709551616B", false, 0},
      {"9223372036854775807", false, 0},
      // Rejected: no number, anything but a unit and spaces after it.
      {"", false, 0},
      {" ", false, 0},
      {"k", false, 0},
      {"M", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"+ 1M", false, 0},
      {"++16k", false, 0},
      {"--1B", false, 0},
      {"1MB", false, 0},
      {"1Mx", false, 0},
      {"1M+", false, 0},
      {"16kk", false, 0},
      {"16 k m", false, 0},
      {"1 6k", false, 0},
      {"1.5M", false, 0},
      {"1e3", false, 0},
      {"0x10", false, 0},
      {"1t", false, 0},
      {"1T", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    unsigned long bytes = 12345;
    EXPECT_EQ(ReadStackSize(c.text, bytes), c.valid);
    EXPECT_EQ(bytes, c.valid ? c.bytes : 12345UL);
  }
  unsigned long bytes = 0;
  EXPECT_FALSE(ReadStackSize(nullptr, bytes));
}

TEST(WorkerStackSize, FollowsTheRuntimeThroughBothVariablesAndTheMinimum) {
  constexpr std::size_t kDefault = 8 * MB;
  struct Case {
    const char* omp;
    const char* gomp;
    std::size_t size;
  } cases[] = {
      {nullptr, nullptr, kDefault},
      {"1M", nullptr, MB},
      {"16k", nullptr, 16 * KB},      // the library's minimum
      {"16385B", nullptr, 16385},
      {"17k", nullptr, 17 * KB},
      // Rejected: the default, not the value read at face value.
      {"99999999999999999999", nullptr, kDefault},
      {"17179869184G", nullptr, kDefault},
      {"18014398509481984K", nullptr, kDefault},
      {"", nullptr, kDefault},
      // Below the library's minimum: the default, not the value.
      {"1024B", nullptr, kDefault},
      {"16383B", nullptr, kDefault},
      {"15k", nullptr, kDefault},
      {"0", nullptr, kDefault},
      {"-0", nullptr, kDefault},
      {"-18446744073709551615B", nullptr, kDefault},  // 1 byte
      // GOMP_STACKSIZE: read the same way, where OMP_STACKSIZE is unset or
      // rejected; OMP_STACKSIZE wins where it can be read.
      {nullptr, "1M", MB},
      {nullptr, "1024", MB},
      {nullptr, "1024B", kDefault},
      {nullptr, "bad", kDefault},
      {"2M", "1M", 2 * MB},
      {"1M", "bad", MB},
      {"bad", "1M", MB},
      {"", "1M", MB},
      {"99999999999999999999", "1M", MB},
      {"bad", "bad", kDefault},
      // A value read but refused leaves the default, not GOMP_STACKSIZE's.
      {"1024B", "1M", kDefault},
      {"bad", "1024B", kDefault},
      // Taken although no thread of that size can be made: the check then
      // refuses the team.
      {"-1B", nullptr, ULONG_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("OMP_STACKSIZE=") + (c.omp ? c.omp : "(unset)") +
                 " GOMP_STACKSIZE=" + (c.gomp ? c.gomp : "(unset)"));
    EXPECT_EQ(WorkerStackSize(c.omp, c.gomp, kDefault), c.size);
  }
  // The default is the thread library's, whatever it is (ulimit -s).
  EXPECT_EQ(WorkerStackSize(nullptr, nullptr, 64 * KB), 64 * KB);
  EXPECT_EQ(WorkerStackSize("1024B", nullptr, 2 * MB), 2 * MB);
}

// The setting the size comes from is the one a user changes: the variable
// the runtime took, else the stack limit where the thread library's default
// follows one. Where the default follows the limit, the size is the same.
TEST(WorkerStackSize, NamesTheSettingItComesFrom) {
  constexpr std::size_t kDefault = 8 * MB;
  struct Case {
    const char* omp;
    const char* gomp;
    bool from_limit;
    std::size_t size;
    StackSetting setting;
    const char* value;
  } cases[] = {
      {"100G", nullptr, true, 100 * GB, StackSetting::kOmpVariable, "100G"},
      {" -1B", "1M", false, ULONG_MAX, StackSetting::kOmpVariable, " -1B"},
      {nullptr, "-1B", true, ULONG_MAX, StackSetting::kGompVariable, "-1B"},
      {"bad", "2M", true, 2 * MB, StackSetting::kGompVariable, "2M"},
      {nullptr, nullptr, true, kDefault, StackSetting::kStackLimit, ""},
      {nullptr, nullptr, false, kDefault, StackSetting::kLibraryDefault, ""},
      // Refused below the minimum: the default's source, not the variable.
      {"1024B", "1M", true, kDefault, StackSetting::kStackLimit, ""},
      {"1024B", nullptr, false, kDefault, StackSetting::kLibraryDefault, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("OMP_STACKSIZE=") + (c.omp ? c.omp : "(unset)") +
                 " GOMP_STACKSIZE=" + (c.gomp ? c.gomp : "(unset)") + (c.from_limit ? ", the stack limit" : ""));
    const WorkerStack stack = WorkerStackFrom(c.omp, c.gomp, kDefault, c.from_limit);
    EXPECT_EQ(stack.size, c.size);
    EXPECT_EQ(stack.setting, c.setting);
    EXPECT_EQ(stack.value, c.value);
  }
}

// Stacks the kernel does not map end the run with a message that names the
// setting and the largest size that fits, in the setting's own unit: under
// the heuristic rule one stack may not be larger than the machine's memory
// and swap, under the strict rule all of them together not larger than the
// commit limit leaves, and under any rule not beyond the address space. So
// do stacks of a size the user asked for that together, guards and all,
// take more than the address-space or data-size limit leaves.
// Where the size named is all that a bound leaves which the analysis draws
// on too (the mapping limits, the commit limit), the message says that the
// analysis will need room beside the stacks. The count is the user's, or
// up to the runtime's team where the program fits the run's count.
TEST(StackMappingProblem, NamesTheSettingAndTheSizeThatFits) {
  if (sysconf(_SC_PAGESIZE) != 4096) GTEST_SKIP() << "sizes in 4 KB pages";
  const double machine = 24682072 * 1024.0;  // MemTotal of a 24 GB machine, no swap
  auto team = [](int threads, StackSetting setting, const char* value, double size, bool count_given = true) {
    TeamStacks t;
    t.threads = threads;
    t.count_given = count_given;
    t.stack.setting = setting;
    t.stack.value = value;
    t.stack.size = static_cast<std::size_t>(size);
    t.writable = size;
    t.guard = 4096;
    return t;
  };
  auto limit = [](double room, MemoryLimitKind kind) {
    ProcessMapping p;
    p.address_space = 0.2e9;
    p.limit_room = room;
    p.limit = kind;
    return p;
  };
  const ProcessMapping none = limit(-1, MemoryLimitKind::kUnknown);
  const std::string room_beside = " the analysis will need room beside them once the data set has been read).\n";
  struct Case {
    const char* name;
    TeamStacks team;
    KernelMappingRoom kernel;  // one, all
    ProcessMapping process;
    std::string want;
  } cases[] = {
      {"fits the heuristic", team(4, StackSetting::kOmpVariable, "23G", 23.0 * GB), {machine, -1}, none, ""},
      {"one thread has no worker", team(1, StackSetting::kOmpVariable, "100G", 100.0 * GB), {machine, -1}, none, ""},
      {"beyond the machine", team(4, StackSetting::kOmpVariable, "100G", 100.0 * GB), {machine, -1}, none,
       "Not enough memory to start 4 threads: their stacks of 107.4 GB each (OMP_STACKSIZE=100G) are more than the "
       "kernel maps at once, 25.2 GB (the machine's memory and swap); set OMP_STACKSIZE to 23G or less.\n"},
      {"beyond the machine, the program's count", team(8, StackSetting::kOmpVariable, "100G", 100.0 * GB, false),
       {machine, -1}, none,
       "Not enough memory to start up to 8 threads: their stacks of 107.4 GB each (OMP_STACKSIZE=100G) are more than "
       "the kernel maps at once, 25.2 GB (the machine's memory and swap); set OMP_STACKSIZE to 23G or less.\n"},
      {"a page beyond the machine", team(4, StackSetting::kOmpVariable, "24681476K", machine + 4096), {machine, -1},
       none,
       "Not enough memory to start 4 threads: their stacks of 25.275 GB each (OMP_STACKSIZE=24681476K) are more than the "
       "kernel maps at once, 25.274 GB (the machine's memory and swap); set OMP_STACKSIZE to 23G or less.\n"},
      {"2^64 - 1 bytes", team(8, StackSetting::kGompVariable, "-1B", 18446744073709551615.0), {machine, -1}, none,
       "Not enough memory to start 8 threads: their stacks of 18446744073.8 GB each (GOMP_STACKSIZE=-1B) are more than "
       "the kernel maps at once, 25.2 GB (the machine's memory and swap); set GOMP_STACKSIZE to 23G or less.\n"},
      {"the stack limit", team(4, StackSetting::kStackLimit, "", 100.0 * GB), {machine, -1}, none,
       "Not enough memory to start 4 threads: their stacks of 107.4 GB each (the stack limit, ulimit -s) are more than "
       "the kernel maps at once, 25.2 GB (the machine's memory and swap); lower the stack limit to ulimit -s "
       "24117248 or less, or set OMP_STACKSIZE to 23G or less.\n"},
      // An address-space limit of 2 GB, with 0.2 GB mapped: three stacks and
      // their guards within the rest, which leaves the analysis nothing.
      {"the size that fits ulimit -v too", team(4, StackSetting::kOmpVariable, "-1B", 18446744073709551615.0),
       {machine, -1}, limit(1.8e9, MemoryLimitKind::kAddressSpace),
       "Not enough memory to start 4 threads: their stacks of 18446744073.8 GB each (OMP_STACKSIZE=-1B) are more than "
       "the kernel maps at once, 25.2 GB (the machine's memory and swap); set OMP_STACKSIZE to 572M or less (the "
       "most that the address-space limit leaves the stacks;" + room_beside},
      {"the size that fits ulimit -d too", team(4, StackSetting::kStackLimit, "", 100.0 * GB), {machine, -1},
       limit(0.3e9, MemoryLimitKind::kDataSize),
       "Not enough memory to start 4 threads: their stacks of 107.4 GB each (the stack limit, ulimit -s) are more than "
       "the kernel maps at once, 25.2 GB (the machine's memory and swap); lower the stack limit to ulimit -s 97280 or "
       "less, or set OMP_STACKSIZE to 95M or less (the most that the data-size limit leaves the stacks;" +
           room_beside},
      // A limit that leaves more than the kernel maps bounds nothing.
      {"a limit beyond the kernel's bound", team(4, StackSetting::kOmpVariable, "100G", 100.0 * GB), {machine, -1},
       limit(500e9, MemoryLimitKind::kAddressSpace),
       "Not enough memory to start 4 threads: their stacks of 107.4 GB each (OMP_STACKSIZE=100G) are more than the "
       "kernel maps at once, 25.2 GB (the machine's memory and swap); set OMP_STACKSIZE to 23G or less.\n"},
      // Where the limit leaves less than the least stack, there is no size.
      {"a limit below the least stack", team(4, StackSetting::kOmpVariable, "100G", 100.0 * GB), {machine, -1},
       limit(30e3, MemoryLimitKind::kAddressSpace),
       "Not enough memory to start 4 threads: their stacks of 107.4 GB each (OMP_STACKSIZE=100G) are more than the "
       "kernel maps at once, 25.2 GB (the machine's memory and swap); run on fewer threads (OMP_NUM_THREADS).\n"},
      // Stacks of the size the user asked for, which the kernel maps but a
      // mapping limit leaves no room for, guards and all: the setting, and
      // the size that fits. Exactly the room left fits.
      {"the user's size beyond ulimit -v", team(4, StackSetting::kOmpVariable, "1G", 1.0 * GB), {machine, -1},
       limit(1.8e9, MemoryLimitKind::kAddressSpace),
       "Not enough memory to start 4 threads: their 3 stacks of 1.08 GB (OMP_STACKSIZE=1G) take 3.23 GB, more than "
       "the address-space limit leaves, 1.80 GB; set OMP_STACKSIZE to 572M or less (the most that the address-space "
       "limit leaves the stacks;" + room_beside},
      {"the user's size beyond ulimit -d", team(4, StackSetting::kGompVariable, "1G", 1.0 * GB), {machine, -1},
       limit(0.3e9, MemoryLimitKind::kDataSize),
       "Not enough memory to start 4 threads: their 3 stacks of 1.08 GB (GOMP_STACKSIZE=1G) take 3.23 GB, more than "
       "the data-size limit leaves, 0.30 GB; set GOMP_STACKSIZE to 95M or less (the most that the data-size limit "
       "leaves the stacks;" + room_beside},
      {"the user's size at ulimit -v", team(4, StackSetting::kOmpVariable, "1G", 1.0 * GB), {machine, -1},
       limit(3 * (1.0 * GB + 4096), MemoryLimitKind::kAddressSpace), ""},
      {"the user's size a byte beyond ulimit -v", team(4, StackSetting::kOmpVariable, "1G", 1.0 * GB), {machine, -1},
       limit(3 * (1.0 * GB + 4096) - 1, MemoryLimitKind::kAddressSpace),
       "Not enough memory to start 4 threads: their 3 stacks of 1.08 GB (OMP_STACKSIZE=1G) take 3.222 GB, more than "
       "the address-space limit leaves, 3.221 GB; set OMP_STACKSIZE to 1023M or less (the most that the "
       "address-space limit leaves the stacks;" + room_beside},
      {"the user's size, the program's count", team(8, StackSetting::kOmpVariable, "1G", 1.0 * GB, false),
       {machine, -1}, limit(1.8e9, MemoryLimitKind::kAddressSpace),
       "Not enough memory to start up to 8 threads: their 7 stacks of 1.08 GB (OMP_STACKSIZE=1G) take 7.52 GB, more "
       "than the address-space limit leaves, 1.80 GB; set OMP_STACKSIZE to 245M or less (the most that the "
       "address-space limit leaves the stacks;" + room_beside},
      // Default stacks beyond a limit: the limit is what to raise, and the
      // team's shortfall names it.
      {"the stack limit's size beyond ulimit -v", team(8, StackSetting::kStackLimit, "", 8.0 * MB), {machine, -1},
       limit(40e6, MemoryLimitKind::kAddressSpace), ""},
      {"the library's default beyond ulimit -d", team(8, StackSetting::kLibraryDefault, "", 8.0 * MB), {machine, -1},
       limit(40e6, MemoryLimitKind::kDataSize), ""},
      {"always: the address space", team(4, StackSetting::kOmpVariable, "-1B", 18446744073709551615.0), {-1, -1}, none,
       "Not enough memory to start 4 threads: their stacks of 18446744073.8 GB each (OMP_STACKSIZE=-1B) are more than "
       "the kernel maps at once, 70368.7 GB (the address space); set OMP_STACKSIZE to 65536G or less.\n"},
      {"always: 100G is mapped", team(4, StackSetting::kOmpVariable, "100G", 100.0 * GB), {-1, -1}, none, ""},
      // Strict: 10 GB left; three stacks of 4 GB do not fit, three of 3 GB do.
      {"strict", team(4, StackSetting::kOmpVariable, "4G", 4.0 * GB), {10.0 * GB, 10.0 * GB}, none,
       "Not enough memory to start 4 threads: their 3 stacks of 4.3 GB (OMP_STACKSIZE=4G) take 12.9 GB, more than "
       "the kernel's commit limit leaves, 10.7 GB; set OMP_STACKSIZE to 3G or less (the most that the kernel's commit "
       "limit leaves the stacks;" + room_beside},
      {"strict, the program's count", team(4, StackSetting::kOmpVariable, "4G", 4.0 * GB, false),
       {10.0 * GB, 10.0 * GB}, none,
       "Not enough memory to start up to 4 threads: their 3 stacks of 4.3 GB (OMP_STACKSIZE=4G) take 12.9 GB, more "
       "than the kernel's commit limit leaves, 10.7 GB; set OMP_STACKSIZE to 3G or less (the most that the kernel's "
       "commit limit leaves the stacks;" + room_beside},
      {"strict: fits", team(4, StackSetting::kOmpVariable, "3G", 3.0 * GB), {10.0 * GB, 10.0 * GB}, none, ""},
      {"strict: an address-space limit leaves less", team(4, StackSetting::kOmpVariable, "4G", 4.0 * GB),
       {10.0 * GB, 10.0 * GB}, limit(1.8e9, MemoryLimitKind::kAddressSpace),
       "Not enough memory to start 4 threads: their 3 stacks of 4.3 GB (OMP_STACKSIZE=4G) take 12.9 GB, more than "
       "the kernel's commit limit leaves, 10.7 GB; set OMP_STACKSIZE to 572M or less (the most that the "
       "address-space limit leaves the stacks;" + room_beside},
      {"strict: fits, an address-space limit does not", team(4, StackSetting::kOmpVariable, "3G", 3.0 * GB),
       {10.0 * GB, 10.0 * GB}, limit(1.8e9, MemoryLimitKind::kAddressSpace),
       "Not enough memory to start 4 threads: their 3 stacks of 3.23 GB (OMP_STACKSIZE=3G) take 9.7 GB, more than "
       "the address-space limit leaves, 1.8 GB; set OMP_STACKSIZE to 572M or less (the most that the address-space "
       "limit leaves the stacks;" + room_beside},
      // Strict, with the user reserve at its figure (128 MiB; a 32nd of the
      // address space with the stacks is more): 9445376 kB less 131072 kB
      // leaves 9314304 kB, less than three stacks of 3 GiB, and three of
      // 3104768 kB reach it, which the kernel refuses; a page less fits.
      {"strict: the user reserve", team(4, StackSetting::kOmpVariable, "3G", 3.0 * GB),
       {9445376 * 1024.0, 9445376 * 1024.0, 131072 * 1024.0}, none,
       "Not enough memory to start 4 threads: their 3 stacks of 3.23 GB (OMP_STACKSIZE=3G) take 9.7 GB, more than "
       "the kernel's commit limit leaves, 9.5 GB; set OMP_STACKSIZE to 2G or less (the most that the kernel's commit "
       "limit leaves the stacks;" + room_beside},
      {"strict: stacks that reach the bound", team(4, StackSetting::kOmpVariable, "3104768K", 3104768 * 1024.0),
       {9445376 * 1024.0, 9445376 * 1024.0, 131072 * 1024.0}, none,
       "Not enough memory to start 4 threads: their 3 stacks of 3.2 GB (OMP_STACKSIZE=3104768K) take 9.538 GB, more "
       "than the kernel's commit limit leaves, 9.537 GB; set OMP_STACKSIZE to 2G or less (the most that the "
       "kernel's commit limit leaves the stacks;" + room_beside},
      {"strict: a page below the bound", team(4, StackSetting::kOmpVariable, "3104764K", 3104764 * 1024.0),
       {9445376 * 1024.0, 9445376 * 1024.0, 131072 * 1024.0}, none, ""},
      {"strict: the default", team(8, StackSetting::kLibraryDefault, "", 8.0 * MB), {40.0 * MB, 40.0 * MB}, none,
       "Not enough memory to start 8 threads: their 7 stacks of 8.4 MB (the thread library's default) take 59 MB, "
       "more than the kernel's commit limit leaves, 41 MB; set OMP_STACKSIZE to 5M or less (the most that the "
       "kernel's commit limit leaves the stacks;" + room_beside},
      {"strict: no room left", team(4, StackSetting::kStackLimit, "", 8.0 * MB), {0, 0}, none,
       "Not enough memory to start 4 threads: their 3 stacks of 8.4 MB (the stack limit, ulimit -s) take 25.2 MB, "
       "more than the kernel's commit limit leaves, 0.0 MB; run on fewer threads (OMP_NUM_THREADS).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StackMappingProblem(c.team, c.kernel, c.process), c.want);
  }
}

TEST(StackMappingBytes, AsMeasuredForWorkers) {
  if (sysconf(_SC_PAGESIZE) != 4096) GTEST_SKIP() << "measured with 4 KB pages";
  struct Case {
    std::size_t size;
    double kb;  // the growth of VmSize as the worker started
  } cases[] = {
      {16 * KB, 20},     {16385, 20},         {16448, 24},       {17000, 24},     {17 * KB, 24},
      {20479, 24},       {20 * KB, 24},       {100 * KB, 104},   {512 * KB, 516}, {1000000, 984},
      {1048575, 1028},   {MB, 1028},          {1024000, 1004},   {8 * MB, 8196},  {GB, 1048580},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(StackMappingBytes(c.size, 4096), c.kb * 1024.0);
  }
  // A larger guard is whole pages too.
  EXPECT_EQ(StackMappingBytes(MB, 4097), MB + 8192.0);
  // Sizes within a page of 2^64 neither wrap nor lose their magnitude.
  EXPECT_GE(StackMappingBytes(ULONG_MAX, 4096), 1.8e19);
}

// Address space the process holds (VmSize), read without allocating, so that
// the heap does not grow between two readings.
double HeldKilobytes() {
  char text[4096];
  const int fd = open("/proc/self/status", O_RDONLY);
  if (fd < 0) return -1.0;
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return -1.0;
  text[n] = '\0';
  const char* at = std::strstr(text, "VmSize:");
  return at == nullptr ? -1.0 : std::strtod(at + 7, nullptr);
}

struct Gate {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
  bool open = false;
};

void* WaitAtGate(void* arg) {
  Gate* gate = static_cast<Gate*>(arg);
  pthread_mutex_lock(&gate->mutex);
  while (!gate->open) pthread_cond_wait(&gate->cond, &gate->mutex);
  pthread_mutex_unlock(&gate->mutex);
  return nullptr;
}

// The rule against real threads of this process: each started with a stack
// of the size and a fresh attribute's guard, all kept until every one has
// been measured, so that none takes over a stack that another left.
TEST(StackMappingBytes, MatchesWhatAThreadMaps) {
  if (sanitizer_build::kSanitized) GTEST_SKIP() << "the sanitizer runtime maps more beside each thread's stack";
  const std::size_t sizes[] = {16 * KB, 16385, 17000, 20479, 100 * KB, 1000000, MB};
  Gate gate;
  std::vector<pthread_t> threads;
  HeldKilobytes();
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    std::size_t guard = 0;
    pthread_attr_getguardsize(&attr, &guard);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, size), 0);
    const double before = HeldKilobytes();
    pthread_t thread;
    const bool started = pthread_create(&thread, &attr, WaitAtGate, &gate) == 0;
    const double after = HeldKilobytes();
    pthread_attr_destroy(&attr);
    ASSERT_TRUE(started);
    threads.push_back(thread);
    EXPECT_EQ((after - before) * 1024.0, StackMappingBytes(size, guard));
  }
  pthread_mutex_lock(&gate.mutex);
  gate.open = true;
  pthread_cond_broadcast(&gate.cond);
  pthread_mutex_unlock(&gate.mutex);
  for (pthread_t t : threads) pthread_join(t, nullptr);
}

TEST(StackLimit, RefusesALimitBelowWhatARunTakes) {
  EXPECT_EQ(StackLimitProblem(-1.0), "");  // none
  EXPECT_EQ(StackLimitProblem(kLeastStackLimit), "");
  EXPECT_EQ(StackLimitProblem(8.0 * MB), "");
  EXPECT_EQ(StackLimitProblem(kLeastStackLimit - 1024.0),
            "The stack limit (ulimit -s) of 63 KB is below the 64 KB a run needs.\n");
  EXPECT_EQ(StackLimitProblem(16.0 * KB), "The stack limit (ulimit -s) of 16 KB is below the 64 KB a run needs.\n");
  // prlimit sets bytes.
  EXPECT_EQ(StackLimitProblem(20000.0),
            "The stack limit (ulimit -s) of 20000 bytes is below the 64 KB a run needs.\n");
}

}  // namespace
