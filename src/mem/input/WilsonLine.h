#pragma once
// The least-squares line of the Wilson-type plot.

#include <vector>

// Ordinary least-squares line p = a r + b through the points (r[j], p[j]).
// False, leaving a and b unchanged, when the points give no line (fewer than
// two, or all at one abscissa).
bool WilsonLine(const std::vector<double>& r, const std::vector<double>& p, double& a, double& b);
