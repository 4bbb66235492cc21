#pragma once
// Loads the shipped space-group tables once for a whole test program, as a
// GoogleTest environment, with the output hooks the program wants while the
// tables load. Tests check `loaded` before they rely on the tables.

#include <gtest/gtest.h>

#include "base/IO.h"
#include "core/SpaceGroup.h"

namespace table_loader {

class SpaceGroupTables : public ::testing::Environment {
 public:
  // Both hooks print through `hook`.
  explicit SpaceGroupTables(IO::PrintFunc hook) : hook_(hook) {}
  // `set_hooks` installs the hooks itself.
  explicit SpaceGroupTables(void (*set_hooks)()) : set_hooks_(set_hooks) {}

  void SetUp() override {
    if (set_hooks_ != nullptr) {
      set_hooks_();
    } else {
      IO::Printf = hook_;
      IO::PrintError = hook_;
    }
    progvar = KORVANE_DATA_DIR;
    loaded = _SpaceGroup::LoadSpaceGroupStd();
  }

  static inline bool loaded = false;

 private:
  IO::PrintFunc hook_ = nullptr;
  void (*set_hooks_)() = nullptr;
};

}  // namespace table_loader
