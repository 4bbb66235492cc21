#pragma once
// Line-oriented reading of the program's text files.
//
// Every reader here follows one line rule, so files written on any system read
// the same: a line ends at LF, at CR, at CR LF (one line end) or at the end of
// the file; the line-end characters are not stored; every other byte, NUL and
// bytes of 128 and above included, is an ordinary character. A read error ends
// a line like the end of the file.

#include <cstdio>
#include <string>

// Reads one line into buf, keeping at most size-1 characters (the rest of a
// longer line is read and dropped); buf is always NUL-terminated. At the end of
// the file buf holds an empty string; callers detect the end with feof.
char* get_line(char* buf, int size, FILE* f);

// Clears s and reads one whole line into it (no length limit). Returns the
// number of characters read: 0 for an empty line and at the end of the file.
int get_line_mb(std::string& s, FILE* f);

// The same operation as get_line_mb under two further names.
int get_line(std::string& s, FILE* f);
int fgets(std::string& s, FILE* f);

// Returns buf holding the next line that is neither empty, nor only white
// space, nor a comment line (its first non-blank character is one of
// commentChars), or NULL when the file ends first.
char* getLineSkipBlank(char* buf, int size, FILE* f, const char* commentChars);

// What read_line_bounded found.
enum class LineRead {
  kLine,     // a line (possibly empty), without its line end
  kEnd,      // the end of the file (or a read error) before any character
  kTooLong,  // more than max characters before the line end: s holds the
             // first max, and the file stands after them
};

// Reads one whole line into s, but never more than max characters, so a
// file that never ends a line (a device, a binary file) cannot make the
// reader wait or grow without bound.
LineRead read_line_bounded(std::string& s, FILE* f, std::size_t max);

// Reads and drops n lines.
void skipLines(FILE* f, int n);
