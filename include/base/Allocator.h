#pragma once
// The C library's allocator, set once at the start of a process (before its
// first thread), so that the memory a run holds is the memory its arrays
// need, as the memory check counts it: large arrays are mappings of their
// own, and under an address-space limit the threads share one heap.
void SettleAllocator();

#include <cstddef>

// The bytes a block of `request` bytes takes in the allocator's heap: the
// request with the allocator's 8-byte header, in 16-byte steps, at least
// 32 (the C library's malloc on 64-bit machines). Lists of many small
// objects are counted with it before they are made.
double HeapBlockBytes(std::size_t request);
