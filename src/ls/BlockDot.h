#pragma once
// The dot product of two blocks of a distributed vector, the L-BFGS
// minimiser's most frequent sum (dot products and norms of every iteration).
// Written out rather than left to the BLAS: the reference implementation that
// the program links (it takes no memory of its own, see CMakeLists.txt) adds
// the products one after another into a single sum, which on one thread
// takes longer than reading the two blocks from memory. Here they go into
// four sums (element k into sum k mod 4) that a processor advances side by
// side, added at the end as (sum 0 + sum 1) + (sum 2 + sum 3), then the
// elements past the last whole four: an order that the code fixes, so every
// processor gives the same bits.
double BlockDotProduct(const double* a, const double* b, int n);
