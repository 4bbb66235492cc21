// Opening the tables, their header lines and coordinate triplets.
#include "core/SpaceGroupTableFile.h"

#include <cstring>
#include <string>

#include "base/IO.h"
#include "base/TablePath.h"

namespace spgtable {

FILE* Open(const char* name, bool quiet) {
  const std::string path = IO::TablePath(name);
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr && !quiet) {
    IO::PrintError("Failed to open (%s).\n", name);
    IO::PrintTableSearch(name);
  }
  return f;
}

void ReportBroken(const char* name) { IO::PrintError("The file (%s) seems to be broken.\n", name); }

void Header::Parse(const char* line) {
  std::memset(parts, 0, sizeof parts);
  std::sscanf(line, "%3i%3i%3i%3i%3i%5s %5s %5s %5s", &number, &setting, &unused, &centro, &count, parts[0],
              parts[1], parts[2], parts[3]);
}

void Header::Name(char* name, int size) const {
  std::snprintf(name, size, "%s %s %s %s", parts[0], parts[1], parts[2], parts[3]);
  for (int i = static_cast<int>(std::strlen(name)) - 1; i >= 0 && name[i] == ' '; --i) name[i] = '\0';
}

void ReadTriplet(char* text, MatrixD& M) {
  static const char* const kNames[4] = {"x", "y", "z", "q"};
  // The tables are not otherwise checked: a triplet with a missing row keeps
  // zeros there, as the reader leaves them.
  (void)M.SetFromString(text, kNames, 3, false);
}

}  // namespace spgtable
