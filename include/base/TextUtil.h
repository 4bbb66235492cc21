#pragma once
// Small number and text utilities of the file readers.

#include <cstddef>

// Reads the first word of s (at most 39 characters) as a number with an
// optional standard uncertainty in parentheses in units of its last digit
// ("1.234(5)" gives 1.234 and 0.005) or as a fraction ("1/3"). esd is 0 unless
// an uncertainty was read; value is unchanged when no number could be read.
void getValueAndEsd(const char* s, float& value, float& esd);
void getValueAndEsd(const char* s, double& value, double& esd);

// Writes value with its uncertainty in parentheses in units of the last digit
// shown (e.g. "  1.235(3)    ") into buf of size bytes; never writes past the
// buffer. Returns the number of characters stored.
int putValueAndSu(char* buf, size_t size, float value, float su, int width);

// Case folding of the ASCII letters alone, whatever the locale: file tags,
// keywords and symbols are ASCII, and some locales fold 'I' and 'i' to other
// letters (Turkish: a dotless i, a dotted capital I).
inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Converts the ASCII letters of s to lower case in place.
void Up2Lo(char* s);

// Case-insensitive strstr: the position in s of the first match, or NULL.
const char* strstrNoCase(const char* s, const char* pattern);

// Compares the version text "major.minor.patch" (missing parts count as 0)
// with the given numbers: 1 when the text is the greater, 0 equal, -1 smaller.
int CheckVersion(const char* version, int major, int minor, int patch);
