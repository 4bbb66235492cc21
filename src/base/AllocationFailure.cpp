// The record of the last failed allocation, and the program's operator new,
// which notes every failure of the allocations made with new (vectors,
// strings, the slices' arrays) before it throws.

#include "base/AllocationFailure.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>

namespace {

std::mutex g_lock;
AllocationFailure g_last;
ProcessMemory g_planned;
// Room for reading the figures of a failure: /proc/self/mountinfo alone can
// be tens of kilobytes on a host with many mounts.
constexpr std::size_t kReserveBytes = 1 << 20;
void* g_reserve = nullptr;

// The text of /proc/self/status at a failure, read under g_lock. Not on the
// stack: the failure may come on a worker whose stack is the runtime's
// least (16 KB), of which its own frames and the exception's unwinding take
// most.
char g_status[8192];

// What the process holds now, read without allocating, since there may be
// no memory left for it. Call with g_lock held.
ProcessMemory HeldNow() {
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::size_t size = 0;
  for (;;) {
    const ssize_t got = read(fd, g_status + size, sizeof g_status - 1 - size);
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
    if (size == sizeof g_status - 1) break;
  }
  close(fd);
  g_status[size] = '\0';
  return ProcessMemoryFromStatus(g_status);
}

}  // namespace

void NoteAllocationFailure(double bytes) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_last.known = true;
  g_last.bytes = bytes;
  g_last.held = HeldNow();
}

void ThrowAllocationFailure(double bytes) {
  NoteAllocationFailure(bytes);
  throw std::bad_alloc();
}

void KeepMemoryReserve() {
  if (g_reserve == nullptr) g_reserve = std::malloc(kReserveBytes);
}

void ReleaseMemoryReserve() {
  std::free(g_reserve);
  g_reserve = nullptr;
}

AllocationFailure LastAllocationFailure() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_last;
}

void NotePlannedPeak(const ProcessMemory& held, const MemoryNeed& need) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_planned.resident = held.resident + need.touched;
  g_planned.mapped = held.mapped + need.mapped;
  g_planned.data = held.data + need.mapped;
}

ProcessMemory PlannedPeak() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_planned;
}

MemoryShortfall FailureShortfall(const AllocationFailure& failure, const MemoryFigures& now) {
  const ProcessMemory& held = failure.held;
  const ProcessMemory planned = PlannedPeak();
  const double bytes = failure.bytes;
  // A small allocation fails when the heap cannot grow, and the heap grows
  // in steps of up to a megabyte: the limit is then within that of what the
  // process holds.
  constexpr double kHeapStep = 2e6;
  MemoryShortfall s;
  if (now.address_limit >= 0.0 && held.mapped + bytes + kHeapStep > now.address_limit) {
    s = {MemoryLimitKind::kAddressSpace, std::max({held.mapped + bytes, planned.mapped, now.address_limit}),
         now.address_limit};
  } else if (now.data_limit >= 0.0 && held.data + bytes + kHeapStep > now.data_limit) {
    s = {MemoryLimitKind::kDataSize, std::max({held.data + bytes, planned.data, now.data_limit}), now.data_limit};
  } else {
    const double allowed = held.resident + std::max(0.0, now.available);
    s = {MemoryLimitKind::kPhysical, std::max({held.resident + bytes, planned.resident, allowed}), allowed};
  }
  // A need within a megabyte of what is allowed, and no plan beyond it: a
  // small allocation that found the limit used up, which says no more than
  // that.
  s.used_up = s.need - s.allowed < 1e6;
  return s;
}

// The sanitizers bring operator new of their own, with their checks; the
// program's would hide them.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KORVANE_SANITIZER_NEW 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVANE_SANITIZER_NEW 1
#endif

#ifndef KORVANE_SANITIZER_NEW
// The standard library's operators, but for the note of a failure. Memory
// from malloc, released by free: the two pairs stay matched.
void* operator new(std::size_t size) {
  if (size == 0) size = 1;
  for (;;) {
    void* p = std::malloc(size);
    if (p != nullptr) return p;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) ThrowAllocationFailure(static_cast<double>(size));
    handler();
  }
}
void* operator new[](std::size_t size) { return ::operator new(size); }
// A caller of the nothrow forms handles a failure itself (a sort that takes
// a smaller buffer): nothing to note.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif
