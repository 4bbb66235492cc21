#pragma once
// A scatterer of a structure model: fractional coordinates (the VectorF part,
// over storage the derived class holds), their standard uncertainties, an
// occupancy and an isotropic or anisotropic displacement. It adds its
// contribution to the calculated structure factor of one reflection.

#include <cstdint>

#include "base/MatrixD.h"
#include "base/StructureFactor.h"
#include "base/Vector.h"
#include "core/Element.h"
#include "core/Refinable.h"
#include "core/VectorF.h"

class ScatteringObj : public VectorF, public Refinable {
 public:
  // Bit of flags_[0] that selects the anisotropic displacement beta_.
  static constexpr unsigned char kAnisotropic = 0x08;

  ~ScatteringObj() override {}
  ScatteringObj& operator=(const ScatteringObj&) = delete;

  // Adds the X-ray contribution of this scatterer to the reflection's A and
  // B: elements are the form factors, dispersion holds f' and f'' as the
  // first two values of each element's tuple, n is the number of operators
  // that the multiplicity is counted against.
  virtual void CalcPatrialStructureFactorE(StructureFactor& sf, const ObjVector<Element>& elements,
                                           const ArrVector<float>& dispersion, int n) const = 0;
  // The same with the elements' coherent neutron scattering lengths.
  virtual void CalcPatrialStructureFactorN(StructureFactor& sf, const ObjVector<Element>& elements,
                                           int n) const = 0;
  virtual int HasChildren() const = 0;
  virtual ScatteringObj* at(uint64_t index) = 0;

  // Moves the coordinates by the augmented operator M (reduced into [0, 1)
  // when reduce is true) and carries their uncertainties through the matrix
  // T (sigma^2 on the diagonal of T diag(sigma^2) T^T).
  void TransformCoord(const MatrixD& M, const MatrixD& T, bool reduce);

  float occupancy_ = 1.0f;
  float B_ = 1.0f;                      // isotropic displacement B (A^2)
  float beta_[6] = {0, 0, 0, 0, 0, 0};  // beta11, beta22, beta33, beta12, beta13, beta23
  float* esd_;                          // uncertainties of the coordinates, one per coordinate
  unsigned char flags_[2] = {1, 2};     // flags_[0] & kAnisotropic: beta_ in use

 protected:
  // coords and esd point at dim values each that the derived class holds.
  ScatteringObj(float* coords, float* esd, int dim) : VectorF(coords, dim), esd_(esd) {}
  // Copies the scalars of o; the derived class copies the coordinates and
  // uncertainties into its own storage.
  ScatteringObj(const ScatteringObj& o, float* coords, float* esd);

  // The displacement factor of the equivalent (h, k, l), t0 being the
  // isotropic one.
  double DisplacementFactor(const int* hkl, double t0) const;
  // 2 pi ((h x + k y + l z) + p), the bracketed sum in single precision.
  double Phase(const int* hkl, double p) const;
};
