// Setting the space group by name: normalisation of the symbol, the lookup
// among the tabulated settings and the older symbols, and the monoclinic rule
// that picks the unique axis from the cell's angles.
#include <cctype>
#include <cmath>
#include <cstring>

#include "core/SpaceGroup.h"
#include "core/UnitCell.h"

namespace {

// Steps of the normalisation that work on the text alone: an R symbol loses
// its axes suffix ("R 3 h" -> "R 3"), a cubic 3 after a glide or mirror
// letter gets its bar ("F m 3 m" -> "F m -3 m", "P a 3" -> "P a -3"), and
// trailing blanks go. name is a buffer of capacity bytes.
void NormalizeText(char* name, std::size_t capacity) {
  if (capacity == 0) return;
  if (name[0] == 'R') {
    char* h = std::strchr(name, 'h');
    if (h != nullptr) *h = '\0';
  }
  std::size_t len = std::strlen(name);
  // Insert '-' before character 4. A buffer without room for it keeps the
  // name unchanged: cutting its end instead could name another group.
  if (len > 4 && len + 1 < capacity && name[4] == '3' && name[3] == ' ' &&
      std::isalpha(static_cast<unsigned char>(name[2]))) {
    std::memmove(name + 5, name + 4, len - 4 + 1);
    name[4] = '-';
    ++len;
  }
  while (len > 0 && std::isspace(static_cast<unsigned char>(name[len - 1]))) name[--len] = '\0';
}

bool IsOriginChoiceGroup(int n) {
  for (int g : spgr_orig_choice)
    if (g == n) return true;
  return false;
}

}  // namespace

bool UnitCell::MonoclinicAccepts(int n, int k) const {
  // An angle differs from 90 by at least the single-precision epsilon.
  const float eps = 1.1920929e-07f;
  const bool alpha = std::fabs(latticeParam_[3] - 90.0f) >= eps;
  const bool beta = std::fabs(latticeParam_[4] - 90.0f) >= eps;
  const bool gamma = std::fabs(latticeParam_[5] - 90.0f) >= eps;
  switch (n) {
    case 5: case 7: case 8: case 9: case 12: case 13: case 14: case 15:
      // 18 settings: unique axis b at 0-2 and 9-11, c at 3-5 and 12-14, a at
      // 6-8 and 15-17; the angle that differs from 90 names the unique axis.
      if (k < 0 || k > 17) return false;
      if (k % 9 < 3) return beta;
      if (k % 9 < 6) return gamma;
      return alpha;
    case 3: case 4: case 6: case 10: case 11:
      // Three settings, unique axis b, c, a.
      if (gamma && !alpha && !beta && k == 0) return false;
      if (alpha && !beta && !gamma && (k == 0 || k == 1)) return false;
      return true;
    default:
      return true;
  }
}

int UnitCell::setStandardName(const char* name, int s) {
  // A failed lookup leaves the cell as it was.
  char oldName[sizeof spgName_];
  std::memcpy(oldName, spgName_, sizeof spgName_);
  const int oldSetting = spgSetting_;

  CopyName(name);
  spgSetting_ = s;
  NormalizeText(spgName_, sizeof spgName_);
  // An R group in a cell with a = b = c and alpha = beta = gamma (and no
  // rotation to another setting) is on rhombohedral axes: setting 2. Equal
  // lengths alone do not make rhombohedral axes: a hexagonal cell (90, 90,
  // 120) may have c = a.
  if (spgName_[0] == 'R' && std::fabs(static_cast<double>(latticeParam_[0] - latticeParam_[2])) < 1e-6 &&
      std::fabs(static_cast<double>(latticeParam_[1] - latticeParam_[2])) < 1e-6 &&
      std::fabs(static_cast<double>(latticeParam_[3] - latticeParam_[5])) < 1e-6 &&
      std::fabs(static_cast<double>(latticeParam_[4] - latticeParam_[5])) < 1e-6 &&
      transform_.Compare(Matrix4D::E) < 2)
    spgSetting_ = 2;

  for (int n = 1; n <= 230; ++n) {
    const ObjVector<_SpaceGroup>& list = spaceGroup[n - 1];
    for (std::size_t k = 0; k < list.size(); ++k) {
      if (std::strcmp(list[k]->name_, spgName_) != 0) continue;
      if (spgSetting_ != static_cast<int>(k) + 1 && spgSetting_ != 1) continue;
      if (n >= 3 && n <= 15 && !MonoclinicAccepts(n, static_cast<int>(k))) continue;
      spgSetting_ = static_cast<int>(k) + 1;
      spgNumber_ = n;
      bravaisLatticeID_ = LatticeSystemOf(n);
      return n;
    }
  }

  // The older symbols of the groups whose current symbols carry the glide e.
  // Like the current symbols, they follow the setting asked for: an older
  // symbol listed for both origin choices ("C c c a") gives the second one
  // when the second is asked.
  for (int i = 0; i < 5; ++i) {
    const int group = spgro_itI_ID[i];
    for (int k = 0; k < spgro_itI_N[i]; ++k) {
      if (std::strcmp(spgro_itI[i][k], spgName_) != 0) continue;
      if (spgSetting_ != k + 1 && spgSetting_ != 1) continue;
      const _SpaceGroup* setting = TabulatedSetting(group, k + 1);
      if (setting == nullptr) continue;  // the table lacks that setting
      spgSetting_ = k + 1;
      spgNumber_ = group;
      CopyName(setting->name_);
      bravaisLatticeID_ = LatticeSystemOf(group);
      return group;
    }
  }

  std::memcpy(spgName_, oldName, sizeof spgName_);
  spgSetting_ = oldSetting;
  return 0;
}

int UnitCell::setSpgName(const char* name, int s) { return setStandardName(name, s); }

int UnitCell::setSpgNameStandard(const char* name) {
  char oldName[sizeof spgName_];
  std::memcpy(oldName, spgName_, sizeof spgName_);
  const int oldNumber = spgNumber_, oldSetting = spgSetting_, oldCode = bravaisLatticeID_;

  int r = setStandardName(name, 1);
  // The groups with two origin choices list origin 1 first; the second
  // choice, the one with the inversion centre at the origin, is the one that
  // a bare name means. When name is spgName_ itself, the second lookup starts
  // from the name the first one found.
  if (r != 0 && IsOriginChoiceGroup(spgNumber_)) r = setStandardName(name, spgSetting_ + 1);
  if (r == 0) {
    std::memcpy(spgName_, oldName, sizeof spgName_);
    spgNumber_ = oldNumber;
    spgSetting_ = oldSetting;
    bravaisLatticeID_ = oldCode;
  }
  return r;
}

int UnitCell::getSpgNumberFromName(char* name, std::size_t capacity) const {
  NormalizeText(name, capacity);
  for (int n = 1; n <= 230; ++n) {
    const ObjVector<_SpaceGroup>& list = spaceGroup[n - 1];
    for (std::size_t k = 0; k < list.size(); ++k)
      if (std::strcmp(list[k]->name_, name) == 0) return n;
  }
  return -1;
}

const char* UnitCell::getSpgrOldName() const {
  if (std::strchr(spgName_, 'e') == nullptr || (flags_ & 0x20) != 0) return spgName_;
  for (int i = 0; i < 5; ++i) {
    if (spgro_itI_ID[i] != spgNumber_) continue;
    if (spgSetting_ >= 1 && spgSetting_ <= spgro_itI_N[i]) return spgro_itI[i][spgSetting_ - 1];
  }
  return spgName_;
}
