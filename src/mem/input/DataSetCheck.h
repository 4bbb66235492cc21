#pragma once

#include <string>
// Checks that every data-set reader applies before it trusts what it read.

// Null when the six cell parameters a, b, c (angstrom), alpha, beta, gamma
// (degrees) describe a cell; otherwise the problem, as a sentence fragment,
// and (when item is given) the index 0 to 5 of the parameter at fault, for
// formats that give each on a line of its own. Angles that describe no cell
// together blame the largest of them, the one that is too large for the
// other two.
const char* CellProblem(const float* p, int* item = nullptr);

// True when a Miller index read as a real number can be rounded to an int
// that the reflection and grid code can work with.
bool IndexInRange(double x);

// Largest magnitude of a Miller index that a data set may hold.
constexpr double kMaxIndex = 1048576.0;

// Shortest and longest cell edge a data set may give, in angstrom: far
// outside every real crystal, and inside the range where volumes, densities
// per cubic angstrom and reciprocal spacings stay finite.
constexpr float kMinCellEdge = 0.1f;
constexpr float kMaxCellEdge = 100000.0f;

// Largest magnitude of an F000, a structure factor or another observed
// value: no cell scatters more than this, and squares and weighted sums of
// such values stay finite.
constexpr double kMaxObserved = 1e15;

// The numbers of a line of blank-separated decimal numbers into v (at most
// max): their count, max + 1 when the line holds more, or -1 when a word of
// it is not a decimal number (hexadecimal, "inf" and "nan" are not); that
// word then goes into bad_word when given.
int ScanNumbers(const char* line, double* v, int max, std::string* bad_word = nullptr);

// A count line: exactly one decimal integer (a leading 0 does not make it
// octal). False for anything else.
bool ParseCount(const char* line, long long& value);

// True when x is an integer, up to the rounding of its decimal text.
bool IsWholeNumber(double x);
