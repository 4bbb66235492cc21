// The Patterson group's name: the lattice letter with the Laue symbol of the
// cell's group.
#include <cstdio>
#include <cstring>

#include "core/UnitCell.h"

namespace {

// The Laue symbol of group n; name is the cell's name (the trigonal groups
// with a twofold axis need its last character) and letter its lattice letter.
const char* LaueSymbol(int n, const char* name, char letter) {
  if (n >= 207) return "m -3 m";
  if (n >= 195) return "m -3";
  if (n >= 177) return "6/m m m";
  if (n >= 168) return "6/m";
  if (n >= 149) {
    if (letter == 'R') return "-3 m";
    const std::size_t len = std::strlen(name);
    // P 3 2 1 and P 3 m 1 keep the twofold axes along a: -3 m 1; the others
    // (P 3 1 2, P 3 1 m, P -3 1 c, ...) have them along a - b: -3 1 m.
    if (len > 0 && name[len - 1] == '1') return "-3 m 1";
    return "-3 1 m";
  }
  if (n >= 143) return "-3";
  if (n >= 89) return "4/m m m";
  if (n >= 75) return "4/m";
  if (n >= 16) return "m m m";
  if (n >= 3) return "2/m";
  return "-1";
}

}  // namespace

int UnitCell::getPattersonSymmetry(char* out) const {
  const char letter = getLatticeLetter();
  // The longest result, "P 6/m m m", has nine characters.
  return std::snprintf(out, 10, "%c %s", letter, LaueSymbol(spgNumber_, spgName_, letter));
}
