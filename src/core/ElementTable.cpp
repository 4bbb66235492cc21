// Loading the element table "elements.ini" into Element::dPar.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/IO.h"
#include "base/TablePath.h"
#include "base/TextRead.h"
#include "core/Element.h"

namespace {

const int kLineSize = 128;

// A colour component in [0, 1] as a byte: the integer part of component*255
// in single precision, kept modulo 256 (so 1.0 gives 255). Out-of-range and
// non-finite components stay defined instead of overflowing the conversion.
unsigned char ColourByte(float component) {
  const float scaled = component * 255.0f;
  if (!std::isfinite(scaled)) return 0;
  double m = std::fmod(std::trunc(static_cast<double>(scaled)), 256.0);
  if (m < 0) m += 256.0;
  return static_cast<unsigned char>(m);
}

// One table line, "Z symbol r1 r2 r3 red green blue"; NULL for lines that do
// not give all eight fields (comments, blanks, headers). The atomic number is
// read with "%i", so a leading 0 makes it octal and 0x hexadecimal.
ElementData* ParseRow(const char* line) {
  int z = 0;
  char symbol[kLineSize];
  float r[3], rgb[3];
  if (std::sscanf(line, "%i %127s %f %f %f %f %f %f", &z, symbol, &r[0], &r[1], &r[2],
                  &rgb[0], &rgb[1], &rgb[2]) != 8)
    return nullptr;
  ElementData* row = new ElementData;
  row->atomicNumber_ = z;
  std::memcpy(row->radius_, r, sizeof r);
  for (int i = 0; i < 3; ++i) row->color_[i] = ColourByte(rgb[i]);
  row->color_[3] = 255;
  // The symbol is the token's first two characters.
  std::snprintf(row->symbol_, sizeof row->symbol_, "%.2s", symbol);
  return row;
}

}  // namespace

int Element::loadDefPar() {
  const std::string path = IO::TablePath("elements.ini");
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) {
    IO::PrintError("The file (%s) was not opened.\n", path.c_str());
    IO::PrintTableSearch("elements.ini");
    return 0;
  }
  char line[kLineSize];
  // A read error ends the table like its end (a directory opens, but never reads).
  while (!std::feof(f) && !std::ferror(f)) {
    get_line(line, kLineSize, f);
    if (ElementData* row = ParseRow(line)) dPar.add(row);
  }
  std::fclose(f);
  return 1;
}
