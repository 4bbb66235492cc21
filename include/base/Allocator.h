#pragma once
// The C library's allocator, set once at the start of a process (before its
// first thread), so that the memory a run holds is the memory its arrays
// need, as the memory check counts it: large arrays are mappings of their
// own, and under an address-space limit the threads share one heap.
void SettleAllocator();
