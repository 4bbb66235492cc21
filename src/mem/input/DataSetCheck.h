#pragma once
// Checks that every data-set reader applies before it trusts what it read.

// Null when the six cell parameters a, b, c (angstrom), alpha, beta, gamma
// (degrees) describe a cell; otherwise the problem, as a sentence fragment.
const char* CellProblem(const float* p);

// True when a Miller index read as a real number can be rounded to an int
// that the reflection and grid code can work with.
bool IndexInRange(double x);

// Largest magnitude of a Miller index that a data set may hold.
constexpr double kMaxIndex = 1048576.0;
