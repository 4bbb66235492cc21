// The unit cell's state: construction, initial values, the lattice-system
// code and the lattice letter.
#include "core/UnitCell.h"

#include <cstdio>
#include <cstring>

UnitCell::UnitCell()
    : centro_(0),
      latticeType_(1),
      spgName_{},
      spgNumber_(1),
      spgSetting_(1),
      bravaisLatticeID_(1),
      latticeParam_{1, 1, 1, 90, 90, 90},
      latticeParamSu_{0, 0, 0, 0, 0, 0},
      flags_(0) {
  Initialize();
}

UnitCell::~UnitCell() {
  tableCentring_.clear();
  cellCentring_.clear();
  rotations_.clear();
  symOp_.clear();
}

void UnitCell::Initialize() {
  centro_ = 0;
  latticeType_ = 1;
  // Zero-filled first, so that no stale characters follow the name.
  std::memset(spgName_, 0, sizeof spgName_);
  std::strcpy(spgName_, "P 1");
  spgNumber_ = 1;
  spgSetting_ = 1;
  bravaisLatticeID_ = 1;
  const float cell[6] = {1, 1, 1, 90, 90, 90};
  for (int i = 0; i < 6; ++i) {
    latticeParam_[i] = cell[i];
    latticeParamSu_[i] = 0;
  }
  flags_ = 0;
}

int UnitCell::LatticeSystemOf(int n) {
  if (n >= 195) return 7;  // cubic
  if (n >= 168) return 6;  // hexagonal
  if (n == 146 || n == 148 || n == 155 || n == 160 || n == 161 || n == 166 || n == 167) return 8;  // rhombohedral
  if (n >= 143) return 5;  // trigonal
  if (n >= 75) return 4;   // tetragonal
  if (n >= 16) return 3;   // orthorhombic
  if (n >= 3) return 2;    // monoclinic
  if (n >= 1) return 1;    // triclinic
  return 0;
}

int UnitCell::getBravaisLatticeID() const { return LatticeSystemOf(spgNumber_); }

char UnitCell::getLatticeLetter() const {
  // A cell built from operators that match no tabulated setting is named
  // "Custom"; its 'C' says nothing about centring.
  if (bravaisLatticeID_ == 0) return 'P';
  return spgName_[0];
}

void UnitCell::CopyName(const char* src) {
  if (src == spgName_) return;
  std::snprintf(spgName_, sizeof spgName_, "%s", src);
}
