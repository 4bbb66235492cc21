// Element construction, copying and the properties taken from the element table.

#include "core/Element.h"

#include <cctype>
#include <cstring>

#include "base/TextUtil.h"

ObjVector<ElementData> Element::dPar;

Element::Element() = default;

Element::Element(const char* symbol) { SetProperty(symbol, 0, 255); }

Element::~Element() = default;

Element* Element::Clone(unsigned) const { return new Element(*this); }

namespace {

// The table's radius for a kind of display: 0 atomic, 1 van der Waals,
// 2 ionic; NULL for any other kind, which keeps the default.
const float* RadiusOfKind(const ElementData& row, int kind) {
  switch (kind) {
    case 0: return &row.radius_[0];
    case 1: return &row.radius_[2];
    case 2: return &row.radius_[1];
    default: return nullptr;
  }
}

void CopyRgb(unsigned char* to, const unsigned char* from) { std::memcpy(to, from, 3); }

}  // namespace

void Element::SetProperty(const char* text, int kind, unsigned char alpha) {
  // Symbols are written like "Fe" whatever case the user typed.
  std::memset(symbol_, 0, sizeof symbol_);
  if (text != nullptr && text[0] != '\0') {
    symbol_[0] = AsciiUpper(text[0]);
    symbol_[1] = AsciiLower(text[1]);
  }
  color2_[3] = alpha;
  if (dPar.size() == 0) return;  // no table: radius and colours keep their values

  // An unknown symbol takes the display properties of the table's last row.
  const ElementData& last = *dPar[dPar.size() - 1];
  radius_ = last.radius_[0];
  CopyRgb(color1_, last.color_);
  CopyRgb(color2_, last.color_);

  for (size_t i = 0; i < dPar.size(); ++i) {
    const ElementData& row = *dPar[i];
    if (std::strcmp(row.symbol_, symbol_) != 0) continue;
    atomicNumber_ = row.atomicNumber_;
    CopyRgb(color1_, row.color_);
    CopyRgb(color2_, row.color_);
    if (const float* r = RadiusOfKind(row, kind)) radius_ = *r;
    return;
  }
}

ElementData* Element::GetData(int atomicNumber) {
  if (dPar.size() == 0) return nullptr;
  for (size_t i = 0; i < dPar.size(); ++i)
    if (dPar[i]->atomicNumber_ == atomicNumber) return dPar[i];
  return dPar[dPar.size() - 1];
}
