#pragma once
// An atom site of a structure model: an element, three fractional
// coordinates with their uncertainties, an occupancy, a displacement, and
// the crystallographic labels of its position (multiplicity, Wyckoff letter,
// site symmetry) that the unit cell fills in.

#include <cstdint>

#include "core/ScatteringObj.h"

class XSite : public ScatteringObj {
 public:
  // Names of the refinable parameters, in parameter order.
  static const char* const paramName[10];

  // Coordinates and uncertainties 0, occupancy 1, B 1, isotropic.
  XSite();
  // Copies every member; the copy views its own coordinates.
  XSite(const XSite& o);
  ~XSite() override {}

  XSite* Clone(unsigned flags = 0) const override;

  void CalcPatrialStructureFactorE(StructureFactor& sf, const ObjVector<Element>& elements,
                                   const ArrVector<float>& dispersion, int n) const override;
  void CalcPatrialStructureFactorN(StructureFactor& sf, const ObjVector<Element>& elements, int n) const override;
  int HasChildren() const override { return 0; }
  ScatteringObj* at(uint64_t) override { return this; }

  // id_ = a b + d, kept to 32 bits.
  void SetId(uint64_t a, uint64_t b, uint64_t c, uint64_t d) override;
  int GetParamCount() const override { return 10; }
  const char* const* GetParamName() const override { return paramName; }
  void GetParam(ParamList&) const override {}
  void SetParam(ParamList&) override {}

  float xyz_[3] = {0, 0, 0};
  float xyzEsd_[3] = {0, 0, 0};
  // Positions of the site's orbit in the cell (before the centring that a
  // change of setting brings).
  int16_t multiplicity_ = 0;
  char siteSymmetry_[8] = {};  // at most 7 characters; "-" when the group has no Wyckoff data
  char wyckoffLetter_ = ' ';
  int32_t elementIndex_ = 0;   // index into the element list of the structure-factor operations
  int32_t id_ = 0;
};
