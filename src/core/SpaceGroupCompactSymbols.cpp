// "spgro.dat": the compact symbols of the six orthorhombic settings of the
// groups 16 to 74, and their spelled-out names.
#include <cstdio>
#include <cstring>

#include "base/TextRead.h"
#include "core/SpaceGroupTableFile.h"

namespace spgtable {

namespace {

const char kFile[] = "spgro.dat";

// Spells a compact symbol: the lattice letter, then three axis symbols, each
// one character taken together with a following '1' (the screw axis 21):
// Pca21 -> "P c a 21", P212121 -> "P 21 21 21".
void Spell(const char* compact, char* out, int size) {
  char axes[3][3] = {};
  const char* p = compact + (compact[0] != '\0' ? 1 : 0);
  for (int a = 0; a < 3 && *p != '\0'; ++a) {
    axes[a][0] = *p++;
    if (*p == '1') axes[a][1] = *p++;
  }
  std::snprintf(out, size, "%c %s %s %s", compact[0], axes[0], axes[1], axes[2]);
}

}  // namespace

bool ReadCompactSymbols(char spelled[59][5][24]) {
  FILE* f = Open(kFile, false);
  if (f == nullptr) return false;
  char line[80];
  for (int j = 0; j < 59; ++j) {
    get_line(line, sizeof line, f);
    int number = 0;
    char sym[6][10] = {};
    const int fields = std::sscanf(line, "%i %9s %9s %9s %9s %9s %9s", &number, sym[0], sym[1], sym[2], sym[3],
                                   sym[4], sym[5]);
    if (fields < 7) {
      std::fclose(f);
      ReportBroken(kFile);
      return false;
    }
    // The abc symbol is not used: "spgra.dat" names that setting.
    for (int c = 0; c < 5; ++c) Spell(sym[c + 1], spelled[j][c], sizeof spelled[j][c]);
  }
  std::fclose(f);
  return true;
}

}  // namespace spgtable
