// Setting the space group by number and setting.
#include "core/SpaceGroup.h"
#include "core/UnitCell.h"

_SpaceGroup* UnitCell::TabulatedSetting(int n, int s) {
  // Numbers and settings come from data sets; they are checked here, so that
  // no caller can index outside the table (an empty one included).
  if (n < 1 || n > 230 || s < 1) return nullptr;
  const ObjVector<_SpaceGroup>& list = spaceGroup[n - 1];
  if (static_cast<std::size_t>(s) > list.size()) return nullptr;
  return list[static_cast<std::size_t>(s) - 1];
}

int UnitCell::setSpgNumber(int n, int s) {
  const _SpaceGroup* setting = TabulatedSetting(n, s);
  if (setting == nullptr) return 0;  // refused: the cell stays as it was
  // The "alb" reader stores its numbers first; when they are not positive
  // the cell keeps its group.
  if (spgNumber_ > 0 && spgSetting_ > 0) {
    CopyName(setting->name_);
    spgNumber_ = n;
    spgSetting_ = s;
  }
  // A cell set from operators without a tabulated match keeps the code 0,
  // which tells createSymmetryOP to keep those operators.
  if (bravaisLatticeID_ > 0)
    bravaisLatticeID_ = LatticeSystemOf(spgNumber_);
  else if (bravaisLatticeID_ < 0)
    CopyName("Custom");
  return spgNumber_;
}
