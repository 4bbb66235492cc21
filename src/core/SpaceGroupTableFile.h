#pragma once
// Shared steps of the space-group table readers.

#include <cstdio>

#include "core/SpaceGroup.h"

namespace spgtable {

// Opens the table name where IO::TablePath finds it; unless quiet, reports
// "Failed to open (name)." and the places looked at through IO::PrintError.
// Null when it does not open.
FILE* Open(const char* name, bool quiet);
// Reports that the table name is broken.
void ReportBroken(const char* name);

// One header line of "spgra.dat" or "wyckoff.dat": five 3-column numbers and
// up to four symbol parts. Fields the line does not give keep their values.
struct Header {
  int number = 0;
  int setting = 0;
  int unused = 0;
  int centro = 0;
  int count = 0;
  char parts[4][6] = {};
  // Parses line; the symbol parts are emptied first.
  void Parse(const char* line);
  // "%s %s %s %s" of the parts without trailing blanks, cut to fit name.
  void Name(char* name, int size) const;
};

// Reads text (x,y,z notation, lower-cased in place) into M.
void ReadTriplet(char* text, MatrixD& M);

// The readers of each table; false after a failure, which they report.
bool ReadCompactSymbols(char spelled[59][5][24]);
bool ReadSettings();
bool DeriveOrthorhombic(const char spelled[59][5][24]);
bool ReadWyckoffPositions();
void NumberSettings();

}  // namespace spgtable
