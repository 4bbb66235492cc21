// Anomalous-dispersion values f', f'' and mu/rho from the per-element tables
// "elements/NN.txt" next to the executable.
//
// A table holds header lines, among them
//   ... Relativistic correction estimate frel ... = <value>, <frel>
//   ... Nuclear Thomson correction fNT ... = <fNT>
// then two column-heading lines, then rows of eight numbers:
//   energy  f1  f2  (unused)  (unused)  mu/rho  (unused)  (unused)
// in order of rising energy. Values between rows are interpolated linearly.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/Assert.h"
#include "base/IO.h"
#include "base/TablePath.h"
#include "base/TextRead.h"
#include "core/Element.h"

namespace {

const int kLineSize = 120;
const char kFrelMark[] = "Relativistic correction estimate frel";
const char kFntMark[] = "Nuclear Thomson correction fNT";

struct Row {
  float energy, f1, f2, mu;
};

bool AtTableEnd(FILE* f) { return std::feof(f) || std::ferror(f); }

// Reads the header up to the fNT line and the two lines after it. False when
// the table ends before both corrections were found.
bool ReadHeader(FILE* f, float& frel, float& fnt) {
  char line[kLineSize];
  bool haveFrel = false;
  while (!AtTableEnd(f)) {
    get_line(line, kLineSize, f);
    const char* eq = std::strchr(line, '=');
    if (std::strstr(line, kFrelMark) != nullptr) {
      float first;
      haveFrel = eq != nullptr && std::sscanf(eq + 1, "%f,%f", &first, &frel) == 2;
    }
    if (std::strstr(line, kFntMark) != nullptr) {
      if (eq == nullptr || std::sscanf(eq + 1, "%f", &fnt) != 1) return false;
      get_line(line, kLineSize, f);
      get_line(line, kLineSize, f);
      return haveFrel;
    }
  }
  return false;
}

// Finds the rows around energy e: `lower` the last row below e, `upper` the
// first row at or above it. False when e lies outside the table's rows.
bool FindRows(FILE* f, float e, Row& lower, Row& upper) {
  char line[kLineSize];
  bool haveLower = false;
  while (!AtTableEnd(f)) {
    get_line(line, kLineSize, f);
    Row r;
    float unused[4];
    if (std::sscanf(line, "%f%f%f%f%f%f%f%f", &r.energy, &r.f1, &r.f2, &unused[0], &unused[1],
                    &r.mu, &unused[2], &unused[3]) != 8)
      continue;
    if (r.energy < e) {
      lower = r;
      haveLower = true;
      continue;
    }
    upper = r;
    if (!haveLower) {
      if (r.energy != e) return false;  // e lies below the table
      lower = r;  // e is the first row's energy exactly
    }
    return true;
  }
  return false;
}

void PrintZeros(const char* symbol) {
  IO::Printf("%4s:%12.5E, %12.5E, %12.5E\n", symbol, 0.0, 0.0, 0.0);
}

}  // namespace

int Element::GetXrayDispersionCoefficient(float* out, float wavelength) const {
  const float e = static_cast<float>(1.23984244 / static_cast<double>(wavelength));
  out[0] = out[1] = out[2] = 0.0f;

  std::string name;
  IO::Sprintf(name, "elements/%02d.txt", atomicNumber_);
  const std::string path = IO::TablePath(name);
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) {
    PrintZeros(symbol_);
    return 0;
  }
  float frel = 0.0f, fnt = 0.0f;
  Row lower{}, upper{};
  if (!ReadHeader(f, frel, fnt)) {
    std::fclose(f);
    IO::PrintError("The file (%s) seems to be broken.\n", path.c_str());
    PrintZeros(symbol_);
    return 0;
  }
  if (!FindRows(f, e, lower, upper)) {
    std::fclose(f);
    IO::PrintError("The energy %g lies outside the table (%s).\n", static_cast<double>(e),
                   path.c_str());
    PrintZeros(symbol_);
    return 0;
  }
  std::fclose(f);

  const float t = upper.energy > lower.energy
                      ? (e - lower.energy) / (upper.energy - lower.energy)
                      : 0.0f;
  const float z = static_cast<float>(atomicNumber_);
  out[0] = ((frel - z) + lower.f1) + t * (upper.f1 - lower.f1);
  out[1] = lower.f2 + t * (upper.f2 - lower.f2);
  out[2] = lower.mu + t * (upper.mu - lower.mu);
  IO::Printf("%4s:%13.5E, %13.5E, %13.5E, %13.5E\n", symbol_, static_cast<double>(out[0]),
             static_cast<double>(out[1]), static_cast<double>(fnt), static_cast<double>(out[2]));
  out[0] += fnt;
  return 1;
}

int Element::GetXrayDispersionCoefficient(float*, FILE*, int) const { return 0; }

namespace {

// Makes `out` hold exactly n tuples: new values 0, surplus values dropped.
void ResizeTuples(ArrVector<float>& out, size_t n) {
  const size_t width = out.width();
  std::vector<float> values = out.values();
  values.resize(width * n, 0.0f);
  out.clear();
  for (size_t i = 0; i < n; ++i) out.add(&values[i * width]);
}

}  // namespace

int Element::GetXrayDispersionCoefficient(ObjVector<Element> const& elements,
                                          ArrVector<float>& out, int, float wavelength) {
  KORVANE_ASSERT(out.width() >= 3);  // each tuple receives f', f'' and mu/rho
  const size_t n = elements.size();
  if (out.size() != n) ResizeTuples(out, n);

  if (wavelength == 0.0f) {
    for (size_t i = 0; i < n; ++i) out[i][0] = out[i][1] = out[i][2] = 0.0f;
    return 0;
  }
  IO::Printf("%4s   %-13s  %-13s  %-13s  %-13s\n", " ", "f'", "f''", "f_NT",
             "\xce\xbc/\xcf\x81 (cm^2/g)");
  for (size_t i = 0; i < n; ++i) elements[i]->GetXrayDispersionCoefficient(out[i], wavelength);
  IO::Printf("\n");
  return 0;
}
