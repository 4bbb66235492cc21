#pragma once
// The converter of the magnetic space-group tables: a maintenance tool that
// turns a table of the magnetic space groups in the BNS setting
// ("magnetic_table_bns.txt") and a table of the site symmetries of their
// Wyckoff positions ("wp_mag_site_symmetries.txt") into
// "magnetic_table_bns.dat", in the layout the program reads as "mspgr.dat".
// The analysis never runs it; the executable korvane-mspgr does.

#include <string>

#include "base/Vector.h"
#include "core/Wyckoff.h"

// Reads the two tables from folder (the current directory when empty) and
// writes "magnetic_table_bns.dat" there. Returns false, after a message that
// names the file and line, when an input is missing or does not follow the
// layout, or when the output cannot be written; an earlier output file is
// then left as it was.
bool ReadMagneticSpg(const std::string& folder = std::string());

// The operator text of one token "(label|t1,t2,t3)" with an apostrophe after
// it for time reversal: the rotation of the first record whose label
// (`Wyckoff::siteSymmetry_`) equals the token's label, the translation of the
// token and the sign, as "x+1/2,-y,-z,-1". The token is cut and restored in
// place. Returns false, out empty, when the label names no record or the
// translation does not hold three values.
bool getOperatorString(char* token, const ObjVector<Wyckoff>& records, std::string& out);

// One point-operation record of the table, "label    rotation": the first
// word is the label, the text from the tenth character on the rotation in
// x,y,z notation. Returns null when the line holds no label that fits the
// record, is shorter than ten characters or holds no three-row rotation.
Wyckoff* ReadPointOperation(const std::string& line);
