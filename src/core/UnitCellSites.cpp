// Site utilities of the cell: uncertainties that the lattice system fixes,
// coordinates snapped onto special positions, and Wyckoff letters.
#include "base/Cblas.h"

#include <cmath>
#include <cstring>

#include "base/VectorD.h"
#include "core/SpaceGroup.h"
#include "core/UnitCell.h"
#include "core/XSite.h"

namespace {

// An angle that differs from 90 by less than the single-precision epsilon.
bool IsRight(float angle) { return std::fabs(angle - 90.0f) < 1.1920928955078125e-07f; }

// y = W x for an augmented operator W (its 3x3 part and translation).
void Apply(const MatrixD& W, const double* x, double* y) {
  for (int i = 0; i < 3; ++i) y[i] = W(i, 3);
  cblas_dgemv(CblasColMajor, CblasNoTrans, 3, 3, 1.0, W.Data(), W.Ld(), x, 1, 1.0, y, 1);
}

void Label(XSite& site, char letter, const char* symmetry) {
  site.wyckoffLetter_ = letter;
  // The site keeps what fits of the symbol; the rest is cut, never written past.
  const std::size_t n = strnlen(symmetry, sizeof site.siteSymmetry_ - 1);
  std::memcpy(site.siteSymmetry_, symmetry, n);
  site.siteSymmetry_[n] = '\0';
}

// Whether some image of x under the cell's operators, taken to the tabulated
// setting and shifted by a centring translation, lies on the position W.
bool OnPosition(const Wyckoff& W, const double* x, const ObjVector<MatrixD>& ops, const MatrixD& T,
                const ObjVector<MatrixD>& centring) {
  const float tol = 1e-4f;
  for (std::size_t o = 0; o < ops.size(); ++o) {
    double y[3], z[3];
    Apply(*ops[o], x, y);
    Apply(T, y, z);
    for (std::size_t f = 0; f <= centring.size(); ++f) {
      double w[3], p[3];
      if (f == 0) {
        std::memcpy(w, z, sizeof w);
      } else {
        Apply(*centring[f - 1], z, w);
      }
      Apply(W.position_, w, p);
      VectorD::Fractionalize(w, 3);
      VectorD::Fractionalize(p, 3);
      if (std::fabs(p[0] - w[0]) < tol && std::fabs(p[1] - w[1]) < tol && std::fabs(p[2] - w[2]) < tol) return true;
    }
  }
  return false;
}

}  // namespace

void UnitCell::checkESD() {
  float* s = latticeParamSu_;
  const int code = LatticeSystemOf(spgNumber_);
  switch (code) {
    case 2:
      for (int i = 3; i < 6; ++i)
        if (IsRight(latticeParam_[i])) s[i] = 0;
      break;
    case 3:
      s[3] = s[4] = s[5] = 0;
      break;
    case 7:
      s[1] = s[2] = s[0];
      s[3] = s[4] = s[5] = 0;
      break;
    case 8:
      if (spgSetting_ == 2) {
        s[1] = s[2] = s[0];
        s[4] = s[5] = s[3];
        break;
      }
      [[fallthrough]];
    case 4:
    case 5:
    case 6:
      s[1] = s[0];
      s[3] = s[4] = s[5] = 0;
      break;
    default:
      break;
  }
}

void UnitCell::checkSpecialPosition(ObjVector<XSite>& sites, bool all) {
  const double tol = 0.0003f;
  for (int i = 0; i <= 12; ++i) {
    if (!all && i % 3 == 0) continue;
    const double f = i / 12.0;
    for (int k = 0; k < 3; ++k) {
      double& t = transform_(k, 3);
      if (std::fabs(t - f) < tol) t = f;
      if (std::fabs(t + f) < tol) t = -f;
    }
    const float ff = static_cast<float>(f);
    for (std::size_t s = 0; s < sites.size(); ++s) {
      XSite& site = *sites[s];
      VectorXF reduced(site);
      reduced.Fractionalize();
      for (int k = 0; k < site.Dim(); ++k)
        if (std::fabs(reduced[k] - ff) < 0.0003f) site[k] = std::floor(site[k]) + ff;
    }
  }
}

bool UnitCell::getWyckoffLetters(ObjVector<XSite>& sites) const {
  const _SpaceGroup* S = bravaisLatticeID_ < 1 ? nullptr : TabulatedSetting(spgNumber_, spgSetting_);
  bool all = S != nullptr;
  for (std::size_t s = 0; s < sites.size(); ++s) {
    XSite& site = *sites[s];
    if (S == nullptr || site.Dim() != 3) {
      Label(site, ' ', "-");
      all = false;
      continue;
    }
    Label(site, ' ', "");
    const double x[3] = {site[0], site[1], site[2]};
    const int multiplicity =
        site.multiplicity_ * static_cast<int>(tableCentring_.size() + 1) / static_cast<int>(cellCentring_.size() + 1);
    for (std::size_t k = S->wyckoff_.size(); k-- > 0;) {
      const Wyckoff& W = *S->wyckoff_[k];
      if (W.multiplicity_ != multiplicity || !OnPosition(W, x, symOp_, transform_, tableCentring_)) continue;
      Label(site, W.letter_, W.siteSymmetry_);
      break;
    }
  }
  return all;
}
