#pragma once
// Reading binary data stored in little-endian byte order (the densities files).

#include <cstddef>
#include <cstdio>

// Reads count items of size bytes each, stored little-endian, into buf in the
// processor's byte order. Returns the number of whole items read (fewer than
// count at the end of the file).
size_t fread_LE(void* buf, size_t size, size_t count, FILE* f);
