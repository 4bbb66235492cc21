// Atom sites: construction, copies, the refinable-parameter interface and
// the contributions to X-ray and neutron structure factors.
#include "core/XSite.h"

#include <cmath>
#include <cstring>

// Builds and copies atom sites and adds a site's share to a structure factor, held as the real sum
// fcalcA_ and the imaginary sum fcalcB_. Both calculations fix the site's amplitude first, then
// loop over the indices in hkl_ for displacement and phase. They only add to the sums, so whatever
// these hold beforehand stays in the result.
const char* const XSite::paramName[10] = {"x",      "y",      "z",      "B",      "beta11",
                                          "beta22", "beta33", "beta12", "beta13", "beta23"};

XSite::XSite() : ScatteringObj(xyz_, xyzEsd_, 3) {}

// The base is given this object's own arrays, not those of o, so the copy doesn't share
// coordinates with its source.
XSite::XSite(const XSite& o)
    : ScatteringObj(o, xyz_, xyzEsd_),
      multiplicity_(o.multiplicity_),
      wyckoffLetter_(o.wyckoffLetter_),
      elementIndex_(o.elementIndex_),
      id_(o.id_) {
  Initialize(o.data_, o.dim_);
  std::memcpy(xyzEsd_, o.xyzEsd_, sizeof xyzEsd_);
  std::memcpy(siteSymmetry_, o.siteSymmetry_, sizeof siteSymmetry_);
}

XSite* XSite::Clone(unsigned) const { return new XSite(*this); }

// The third argument is ignored. The sum wraps in 64 bits and only its low 32 bits are kept: 2, 3,
// 7, 4 gives 10.
void XSite::SetId(uint64_t a, uint64_t b, uint64_t, uint64_t d) {
  id_ = static_cast<int32_t>(static_cast<uint32_t>(a * b + d));
}

void XSite::CalcPatrialStructureFactorE(StructureFactor& sf, const ObjVector<Element>& elements,
                                        const ArrVector<float>& dispersion, int n) const {
  // One index picks both the element and its dispersion tuple, so the two lists must run in the
  // same order.
  const Element& e = *elements[static_cast<std::size_t>(elementIndex_)];
  const float* fd = dispersion[static_cast<std::size_t>(elementIndex_)];
  const double s2 = 0.25 * sf.dstar_ * sf.dstar_;
  const double f0 = e.a1_ * std::exp(-e.b1_ * s2) + e.a2_ * std::exp(-e.b2_ * s2) + e.a3_ * std::exp(-e.b3_ * s2) +
                    e.a4_ * std::exp(-e.b4_ * s2) + e.a5_ * std::exp(-e.b5_ * s2) + e.c_;
  // The cast prevents integer division: multiplicity 4 with n = 8 weighs 0.5, not 0.
  const double w = static_cast<double>(multiplicity_) / n;
  const double t = sf.stabOrder_;
  const double fr = occupancy_ * w * (f0 + fd[0]) * t;
  const double fi = w * static_cast<float>(occupancy_ * fd[1]) * t;
  const double t0 = std::exp(0.25 * -static_cast<double>(B_) * sf.dstar_ * sf.dstar_);
  for (std::size_t j = 0; j < sf.hkl_.size(); ++j) {
    const int* hkl = sf.hkl_[j];
    const double T = DisplacementFactor(hkl, t0);
    // phase_ is flat with phaseWidth_ values per reflection; the first of each row is used.
    const double phi = Phase(hkl, sf.phase_[j * sf.phaseWidth_]);
    const double c = std::cos(phi), s = std::sin(phi);
    // Real and imaginary parts of (fr + i fi) exp(i phi), damped by T.
    sf.fcalcA_ += (fr * c - fi * s) * T;
    sf.fcalcB_ += (fi * c + fr * s) * T;
  }
}

void XSite::CalcPatrialStructureFactorN(StructureFactor& sf, const ObjVector<Element>& elements, int n) const {
  const Element& e = *elements[static_cast<std::size_t>(elementIndex_)];
  const double w = static_cast<double>(multiplicity_) / n;
  // The amplitude is real, so one factor serves both sums.
  const double fn = occupancy_ * static_cast<double>(sf.stabOrder_) * e.bc_ * w;
  const double t0 = std::exp(-static_cast<double>(B_) * 0.25 * sf.dstar_ * sf.dstar_);
  for (std::size_t j = 0; j < sf.hkl_.size(); ++j) {
    const int* hkl = sf.hkl_[j];
    const double T = DisplacementFactor(hkl, t0);
    const double phi = Phase(hkl, sf.phase_[j * sf.phaseWidth_]);
    sf.fcalcA_ += std::cos(phi) * fn * T;
    sf.fcalcB_ += std::sin(phi) * fn * T;
  }
}
