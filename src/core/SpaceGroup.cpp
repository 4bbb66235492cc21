// A tabulated space-group setting and the global table that holds them.
#include "core/SpaceGroup.h"

// Constructed empty before main runs; destroyed at exit, group 230 first.
ObjVector<_SpaceGroup> spaceGroup[230];
unsigned char nSpgSetting[230];

_SpaceGroup::_SpaceGroup()
    : centro_(0),
      name_{},
      ogName_{},
      flags_(0),
      magSerial_(0),
      laueIndex_(0),
      crystalSystemIndex_(0),
      latticeType_(0) {}

_SpaceGroup::~_SpaceGroup() {
  wyckoff_.clear();
  symOp_.clear();
}

void _SpaceGroup::checkLatticeType(int setting) { CheckLatticeType(symOp_, latticeType_, name_[0], setting); }
