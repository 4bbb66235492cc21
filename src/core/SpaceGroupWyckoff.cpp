// "wyckoff.dat": the Wyckoff positions of the ordinary settings.
#include <cstdio>
#include <cstring>

#include "base/StrToken.h"
#include "base/TextRead.h"
#include "core/SpaceGroupTableFile.h"

namespace spgtable {

namespace {

const char kFile[] = "wyckoff.dat";

// The entry line: multiplicity, letter and site symmetry, separated by TABs.
void ReadEntry(char* line, Wyckoff& w) {
  StrToken tok(line, "\t\n");
  if (char* t = tok.nextToken()) std::sscanf(t, "%i", &w.multiplicity_);
  if (char* t = tok.nextToken()) std::sscanf(t, "%c", &w.letter_);
  if (char* t = tok.nextToken()) std::snprintf(w.siteSymmetry_, sizeof w.siteSymmetry_, "%.9s", t);
}

// The first coordinate triplet of the line, without its parentheses.
void ReadRepresentative(char* line, Wyckoff& w) {
  StrToken tok(line, "() \t\n");
  if (char* t = tok.nextToken()) ReadTriplet(t, w.position_);
}

}  // namespace

bool ReadWyckoffPositions() {
  FILE* f = Open(kFile, true);
  if (f == nullptr) return false;
  char line[80];
  Header h;
  get_line(line, sizeof line, f);
  while (!std::feof(f)) {
    h.Parse(line);
    // Only settings that exist may receive positions.
    if (h.number < 1 || h.number > 230 || h.setting < 1 ||
        static_cast<std::size_t>(h.setting) > spaceGroup[h.number - 1].size()) {
      std::fclose(f);
      ReportBroken(kFile);
      return false;
    }
    _SpaceGroup& S = *spaceGroup[h.number - 1][h.setting - 1];
    get_line(line, sizeof line, f);
    while (std::strlen(line) > 1 && !std::feof(f)) {
      Wyckoff* w = new Wyckoff;
      ReadEntry(line, *w);
      get_line(line, sizeof line, f);
      ReadRepresentative(line, *w);
      // Further triplets of the orbit are passed over.
      do {
        get_line(line, sizeof line, f);
      } while (std::strchr(line, '(') != nullptr);
      S.wyckoff_.add(w);
    }
    get_line(line, sizeof line, f);
  }
  std::fclose(f);
  return true;
}

}  // namespace spgtable
