#pragma once
// A chemical element of a data set: symbol, atomic number, X-ray form-factor
// coefficients, neutron scattering length and display properties.
//
// Three tables next to the executable feed it: "elements.ini" (loadDefPar,
// into the shared list dPar), "asfdc" (GetFormFactor / SetFormFactor) and the
// anomalous-dispersion tables "elements/NN.txt" (GetXrayDispersionCoefficient).

#include <cstdint>
#include <cstdio>

#include "base/Vector.h"
#include "core/ElementData.h"

class Element : public CloneableObj {
 public:
  // Atomic number 0, everything else zero (the symbol empty).
  Element();
  // Takes symbol, atomic number, radius and colours from dPar by the symbol.
  explicit Element(const char* symbol);
  ~Element() override;

  Element* Clone(unsigned flags) const override;

  // Fills symbol, atomic number, radius and colours from dPar. kind selects
  // the radius: 0 atomic, 1 van der Waals, 2 ionic; alpha is colour 2's alpha.
  void SetProperty(const char* text, int kind, unsigned char alpha);

  // Appends the rows of the table "elements.ini" (IO::TablePath) to dPar:
  // 1 when read, 0 when the file could not be opened.
  static int loadDefPar();
  // The first row of dPar with that atomic number, else the last row (NULL
  // while dPar is empty).
  static ElementData* GetData(int atomicNumber);

  // Reads and prints the coefficients of every element of the list from
  // the table "asfdc" (IO::TablePath): 0, or minus the number of elements
  // when the table cannot be opened.
  static int GetFormFactor(ObjVector<Element>& elements);
  // Reads this element's coefficients from the open "asfdc" table and prints
  // them; 1 when a record other than the exact symbol applied, else 0.
  int SetFormFactor(FILE* table);

  // f', f'' and mu/rho of every element at the wavelength, one tuple of
  // `out` per element (tuple width at least 3); all 0 for wavelength 0.
  static int GetXrayDispersionCoefficient(ObjVector<Element> const& elements,
                                          ArrVector<float>& out, int unused,
                                          float wavelength);
  // f' (with fNT added), f'' and mu/rho of this element from
  // the table "elements/NN.txt" (IO::TablePath): 1 when read, 0 otherwise
  // (values then 0).
  int GetXrayDispersionCoefficient(float* out, float wavelength) const;
  // Kept for callers of the file-handle form; it reads nothing.
  int GetXrayDispersionCoefficient(float* out, FILE* table, int unused) const;

  // The element table, shared by all elements; filled only by loadDefPar.
  static ObjVector<ElementData> dPar;

  int32_t atomicNumber_ = 0;
  char symbol_[6] = {0, 0, 0, 0, 0, 0};
  float radius_ = 0.0f;
  // f0(s) = sum of a_i exp(-b_i s^2) + c, s = 1/(2d); bc is the bound
  // coherent neutron scattering length in fm.
  double a1_ = 0, b1_ = 0, a2_ = 0, b2_ = 0, a3_ = 0, b3_ = 0, a4_ = 0, b4_ = 0,
         a5_ = 0, b5_ = 0, c_ = 0, bc_ = 0;
  // Second number of the first line of the last "asfdc" record applied.
  double recordValue_ = 0;
  unsigned char color1_[4] = {0, 0, 0, 0};
  unsigned char color2_[4] = {0, 0, 0, 0};
  unsigned char setting1_ = 1;
  unsigned char setting2_ = 2;
};
