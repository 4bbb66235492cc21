#pragma once
// Pieces of the crystallographic information file (CIF) syntax that the
// reflection-file reader needs: splitting a line into values (quoted values
// are one value, their quotes removed), and names compared as CIF compares
// them, without regard to case.

#include <string>
#include <vector>

struct CifValue {
  std::string text;    // the value, quotes removed
  std::size_t begin;   // position in the line of its first character (the quote when quoted)
  bool quoted;
};

// Splits line into values at the delimiter characters (white space, plus any
// others the caller adds, e.g. commas between reflection values). A value that
// begins with ' or " runs to the same quote followed by a delimiter or the end
// of the line, so quotes inside it stay; an unclosed quote runs to the end of
// the line. An unquoted '#' at the start of a value begins a comment, which
// runs to the end of the line.
std::vector<CifValue> SplitCifValues(const std::string& line, const char* delims);

// Case-insensitive equality of a name with a lower-case reference.
bool CifNameIs(const std::string& name, const char* lower);
// Case-insensitive: name contains the lower-case text.
bool CifNameContains(const std::string& name, const char* lower);
// A data name (tag): an unquoted value beginning with '_'.
bool IsCifTag(const CifValue& v);
// An unquoted reserved word: "loop_", or one beginning with "data_", "save_",
// "global_" or "stop_".
bool IsCifReservedWord(const CifValue& v);
// The values CIF uses for an unknown (?) or inapplicable (.) item.
bool IsCifUnknown(const CifValue& v);
