#pragma once
// The most that FFTW's wisdom grows by when the plans of one grid's two
// transforms are measured: known before the measuring, so that a plan cache
// without room for it is found before the measuring costs anything.

#include <cstddef>

// The most bytes that measuring the real-to-complex and complex-to-real
// plans of the grid on `threads` threads adds to the exported wisdom.
std::size_t GridWisdomBytes(const int grid[3], int threads);
