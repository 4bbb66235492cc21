#pragma once
// One row of the element table "elements.ini": the display properties that
// an element takes over by its symbol.

#include <cstdint>

#include "base/Vector.h"

class ElementData : public Object {
 public:
  ElementData() = default;
  ~ElementData() override;

  int32_t atomicNumber_ = 0;
  float radius_[3] = {0.0f, 0.0f, 0.0f};  // atomic, ionic, van der Waals (table order)
  unsigned char color_[4] = {0, 0, 0, 255};  // R, G, B, A
  char symbol_[3] = {0, 0, 0};  // first two characters of the table's symbol
};
