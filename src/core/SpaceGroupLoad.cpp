// Loading the space-group tables at start-up, and the numbering of the
// ordinary settings.
#include <cstdio>
#include <cstring>

#include "core/SpaceGroupTableFile.h"

namespace {

// The last load got past the ordinary settings to "wyckoff.dat".
bool g_wyckoff_reached = false;

}  // namespace

namespace spgtable {

void NumberSettings() {
  for (int n = 1; n <= 230; ++n) {
    int system = 1, laue = 1;
    for (int i = 1; i < 8; ++i) system += crystalSystemID[i] <= n ? 1 : 0;
    for (int i = 1; i < 11; ++i) laue += crystalLaueID[i] <= n ? 1 : 0;
    ObjVector<_SpaceGroup>& list = spaceGroup[n - 1];
    for (std::size_t k = 0; k < list.size(); ++k) {
      list[k]->crystalSystemIndex_ = system;
      list[k]->laueIndex_ = laue;
    }
    // The count is stored in a byte; a larger list keeps its first 255.
    nSpgSetting[n - 1] = static_cast<unsigned char>(list.size() < 255 ? list.size() : 255);
  }
}

}  // namespace spgtable

bool _SpaceGroup::ReadSpaceGroupData() {
  // A second load replaces the table instead of appending to it.
  for (int n = 0; n < 230; ++n) spaceGroup[n].clear();
  std::memset(nSpgSetting, 0, sizeof nSpgSetting);

  g_wyckoff_reached = false;
  char spelled[59][5][24] = {};
  if (!spgtable::ReadCompactSymbols(spelled)) return false;
  if (!spgtable::ReadSettings()) return false;
  if (!spgtable::DeriveOrthorhombic(spelled)) return false;
  g_wyckoff_reached = true;
  if (!spgtable::ReadWyckoffPositions()) return false;
  spgtable::NumberSettings();
  return true;
}

bool _SpaceGroup::LoadSpaceGroupStd() {
  if (!ReadSpaceGroupData()) return false;
  return ReadMagneticData();
}

bool _SpaceGroup::OrdinaryTablesLoaded() {
  // The numbering is the last step of the ordinary tables.
  if (nSpgSetting[0] != 0) return true;
  if (g_wyckoff_reached) {
    // Opened again, now with the message; a table that opens was broken,
    // and its reader has said so.
    if (FILE* f = spgtable::Open("wyckoff.dat", false)) std::fclose(f);
  }
  return false;
}
