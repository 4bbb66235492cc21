// Atom sites: the refinable-parameter interface, copies, the transformation
// of coordinates, and their X-ray and neutron contributions to structure
// factors, checked against direct sums over the atoms of the cell.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "base/IO.h"
#include "base/StructureFactor.h"
#include "core/Element.h"
#include "core/UnitCell.h"
#include "core/XSite.h"
#include "table_loader.h"

namespace {

int Quiet(const char*, ...) { return 0; }
::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new table_loader::SpaceGroupTables(&Quiet));

const double kTwoPi = 6.283185307179586;
using Complex = std::complex<double>;

// One reflection with a single equivalent, built by hand.
StructureFactor* Reflection(int h, int k, int l, double dstar, double phase = 0.0) {
  StructureFactor* sf = new StructureFactor(3);
  const int hkl[3] = {h, k, l};
  sf->hkl_.add(hkl);
  sf->phase_ = {phase, 1.0};
  sf->dstar_ = dstar;
  return sf;
}

// An element with the coefficients of "asfdc".
Element* ShippedElement(const char* symbol, int z) {
  Element* e = new Element;
  std::strcpy(e->symbol_, symbol);
  e->atomicNumber_ = z;
  return e;
}

double FormFactor(const Element& e, double s2) {
  return e.a1_ * std::exp(-e.b1_ * s2) + e.a2_ * std::exp(-e.b2_ * s2) + e.a3_ * std::exp(-e.b3_ * s2) +
         e.a4_ * std::exp(-e.b4_ * s2) + e.a5_ * std::exp(-e.b5_ * s2) + e.c_;
}

XSite* Site(int element, float x, float y, float z, int multiplicity) {
  XSite* s = new XSite;
  s->elementIndex_ = element;
  s->xyz_[0] = x;
  s->xyz_[1] = y;
  s->xyz_[2] = z;
  s->multiplicity_ = static_cast<int16_t>(multiplicity);
  return s;
}

// A cell of the tabulated group with its operators.
void SetCell(UnitCell& cell, const float (&p)[6], int number, int setting = 1) {
  std::memcpy(cell.latticeParam_, p, sizeof p);
  ASSERT_TRUE(cell.ortho_.SetC2Ortho(p));
  cell.orthoInv_.Initialize(cell.ortho_.Data(), 3, 3, 3, 'I', 1.0);
  ASSERT_EQ(cell.setSpgNumber(number, setting), number);
  ASSERT_TRUE(cell.createSymmetryOP());
}

// The reflection h expanded by the cell's operators.
StructureFactor* Expanded(const UnitCell& cell, int h, int k, int l, ObjVector<StructureFactor>& keep) {
  ObjVector<StructureFactor> list, absent;
  StructureFactor* sf = new StructureFactor(3);
  const int hkl[3] = {h, k, l};
  sf->hkl_.add(hkl);
  list.add(sf);
  StructureFactor::ExpandReflectionList(list, absent, cell.symOp_, cell.orthoInv_, 3, 0);
  keep.add(sf);
  return sf;
}

TEST(XSite, ParameterInterface) {
  XSite s;
  EXPECT_EQ(s.GetParamCount(), 10);
  const char* const want[10] = {"x", "y", "z", "B", "beta11", "beta22", "beta33", "beta12", "beta13", "beta23"};
  for (int i = 0; i < 10; ++i) EXPECT_STREQ(s.GetParamName()[i], want[i]);
  s.SetId(2, 10, 12345, 3);
  EXPECT_EQ(s.id_, 23);
  s.SetId(1u << 31, 2, 0, 7);  // kept to 32 bits
  EXPECT_EQ(s.id_, 7);
  EXPECT_EQ(s.HasChildren(), 0);
  EXPECT_EQ(s.at(5), &s);
  EXPECT_EQ(s.Dim(), 3);
  EXPECT_EQ(s.Data(), s.xyz_);
  EXPECT_EQ(s.esd_, s.xyzEsd_);
  EXPECT_EQ(s.wyckoffLetter_, ' ');
  EXPECT_FLOAT_EQ(s.occupancy_, 1.0f);
  EXPECT_FLOAT_EQ(s.B_, 1.0f);
}

TEST(XSite, CloneCopiesIntoItsOwnStorage) {
  ObjVector<XSite> holder;
  XSite* s = Site(2, 0.1f, 0.2f, 0.3f, 4);
  holder.add(s);
  s->xyzEsd_[1] = 0.01f;
  s->occupancy_ = 0.5f;
  s->beta_[4] = 0.002f;
  s->flags_[0] |= ScatteringObj::kAnisotropic;
  std::strcpy(s->siteSymmetry_, "-3m");
  s->wyckoffLetter_ = 'c';
  s->id_ = 9;
  XSite* c = s->Clone();
  EXPECT_EQ(c->refcount_, 0);
  EXPECT_EQ(c->Data(), c->xyz_);
  EXPECT_EQ(c->esd_, c->xyzEsd_);
  EXPECT_FLOAT_EQ(c->xyz_[2], 0.3f);
  EXPECT_FLOAT_EQ(c->xyzEsd_[1], 0.01f);
  EXPECT_FLOAT_EQ(c->occupancy_, 0.5f);
  EXPECT_FLOAT_EQ(c->beta_[4], 0.002f);
  EXPECT_EQ(c->flags_[0], s->flags_[0]);
  EXPECT_STREQ(c->siteSymmetry_, "-3m");
  EXPECT_EQ(c->wyckoffLetter_, 'c');
  EXPECT_EQ(c->multiplicity_, 4);
  EXPECT_EQ(c->elementIndex_, 2);
  EXPECT_EQ(c->id_, 9);
  s->xyz_[2] = 0.9f;
  EXPECT_FLOAT_EQ(c->xyz_[2], 0.3f);
  // Deleted through its Refinable part, the whole site goes.
  Refinable* r = c;
  delete r;
}

// The single-equivalent cases: each term of the sum by itself.
TEST(XSite, ContributionOfOneEquivalent) {
  ObjVector<Element> elements;
  Element* e = new Element;
  elements.add(e);
  e->a1_ = 2.0;
  e->b1_ = 10.0;
  e->c_ = 1.0;
  e->bc_ = 5.0;
  ArrVector<float> noDispersion(3);
  const float zero[3] = {0, 0, 0};
  noDispersion.add(zero);
  const double dstar = 0.5, s2 = 0.25 * dstar * dstar;
  const double f0 = 2.0 * std::exp(-10.0 * s2) + 1.0;

  ObjVector<StructureFactor> keep;
  StructureFactor* sf = Reflection(1, 0, 0, dstar);
  keep.add(sf);
  XSite origin;
  origin.multiplicity_ = 2;
  origin.B_ = 0;
  origin.CalcPatrialStructureFactorE(*sf, elements, noDispersion, 2);
  EXPECT_DOUBLE_EQ(sf->fcalcA_, f0);
  EXPECT_DOUBLE_EQ(sf->fcalcB_, 0.0);

  // phi = pi at (1/2, 0, 0): the amplitude changes sign.
  StructureFactor* half = Reflection(1, 0, 0, dstar);
  keep.add(half);
  XSite s = origin;
  s.xyz_[0] = 0.5f;
  s.B_ = 2.0f;
  s.CalcPatrialStructureFactorE(*half, elements, noDispersion, 2);
  EXPECT_NEAR(half->fcalcA_, -f0 * std::exp(-2.0 * s2), 1e-14);
  EXPECT_NEAR(half->fcalcB_, 0.0, 1e-14);
  s.CalcPatrialStructureFactorN(*half, elements, 2);
  EXPECT_NEAR(half->fcalcA_, -(f0 + 5.0) * std::exp(-2.0 * s2), 1e-13);

  // With the anisotropic bit B is ignored: beta11 = 0.01 on (2, 0, 0).
  StructureFactor* aniso = Reflection(2, 0, 0, dstar);
  keep.add(aniso);
  XSite a = origin;
  a.B_ = 100.0f;
  a.beta_[0] = 0.01f;
  a.flags_[0] |= ScatteringObj::kAnisotropic;
  a.CalcPatrialStructureFactorN(*aniso, elements, 2);
  EXPECT_NEAR(aniso->fcalcA_, 5.0 * std::exp(-0.04), 1e-7);

  // A reflection without equivalents is left as it was.
  StructureFactor empty(3);
  empty.fcalcA_ = 3.0;
  origin.CalcPatrialStructureFactorE(empty, elements, noDispersion, 2);
  EXPECT_EQ(empty.fcalcA_, 3.0);
}

// Rock salt, F m -3 m, a = 5.64: Na at 4a, Cl at 4b. The site sums over the
// equivalents of a reflection must equal the sum over the eight atoms of the
// conventional cell, with the shipped form factors.
class RockSalt : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(table_loader::SpaceGroupTables::loaded);
    IO::Printf = &Quiet;
    IO::PrintError = &Quiet;
    progvar = KORVANE_DATA_DIR;
    elements_.add(ShippedElement("Na", 11));
    elements_.add(ShippedElement("Cl", 17));
    ASSERT_EQ(Element::GetFormFactor(elements_), 0);
    SetCell(cell_, kCell, 225);
    ASSERT_EQ(cell_.symOp_.size(), 192u);
    sites_.add(Site(0, 0, 0, 0, 4));
    sites_.add(Site(1, 0.5f, 0.5f, 0.5f, 4));
    sites_[0]->B_ = 0.6f;
    sites_[1]->B_ = 0.9f;
  }

  // The direct sum over the atoms of the cell, with f' and f'' per element.
  Complex Direct(int h, int k, int l, const float (*disp)[2], bool neutron) const {
    static const double na[4][3] = {{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
    const double s2 = (h * h + k * k + l * l) / (4.0 * kCell[0] * kCell[0]);
    Complex F = 0;
    for (int e = 0; e < 2; ++e) {
      const Element& el = *elements_[e];
      const Complex f = neutron ? Complex(el.bc_, 0)
                                : Complex(FormFactor(el, s2) + disp[e][0], disp[e][1]);
      const double T = std::exp(-sites_[e]->B_ * s2);
      for (const auto& p : na) {
        const double x = p[0] + 0.5 * e, y = p[1] + 0.5 * e, z = p[2] + 0.5 * e;
        F += f * T * std::exp(Complex(0, kTwoPi * (h * x + k * y + l * z)));
      }
    }
    return F;
  }

  Complex BySites(int h, int k, int l, const ArrVector<float>& disp, bool neutron) {
    StructureFactor* sf = Expanded(cell_, h, k, l, keep_);
    const int n = static_cast<int>(cell_.symOp_.size());
    for (std::size_t i = 0; i < sites_.size(); ++i) {
      if (neutron) {
        sites_[i]->CalcPatrialStructureFactorN(*sf, elements_, n);
      } else {
        sites_[i]->CalcPatrialStructureFactorE(*sf, elements_, disp, n);
      }
    }
    return Complex(sf->fcalcA_, sf->fcalcB_);
  }

  static constexpr float kCell[6] = {5.64f, 5.64f, 5.64f, 90, 90, 90};
  ObjVector<Element> elements_;
  ObjVector<XSite> sites_;
  ObjVector<StructureFactor> keep_;
  UnitCell cell_;
};

TEST_F(RockSalt, XrayStructureFactorsEqualTheDirectSum) {
  const float none[2][2] = {{0, 0}, {0, 0}};
  // f' and f'' of Na and Cl near Cu K-alpha.
  const float cu[2][2] = {{0.129f, 0.124f}, {0.348f, 0.702f}};
  for (const auto* disp : {none, cu}) {
    ArrVector<float> d(3);
    for (int e = 0; e < 2; ++e) {
      const float t[3] = {disp[e][0], disp[e][1], 0};
      d.add(t);
    }
    for (const auto& h : {std::vector<int>{2, 0, 0}, {1, 1, 1}, {0, 2, 0}, {-1, 1, -1}, {4, 2, 0}}) {
      const Complex direct = Direct(h[0], h[1], h[2], disp, false);
      const Complex got = BySites(h[0], h[1], h[2], d, false);
      EXPECT_NEAR(got.real(), direct.real(), 1e-9 * std::abs(direct)) << h[0] << h[1] << h[2];
      EXPECT_NEAR(got.imag(), direct.imag(), 1e-9 * std::abs(direct)) << h[0] << h[1] << h[2];
    }
  }
  // The coefficients give the electron count at s = 0 for the neutral atoms.
  EXPECT_NEAR(FormFactor(*elements_[0], 0.0), 11.0, 0.01);
  EXPECT_NEAR(FormFactor(*elements_[1], 0.0), 17.0, 0.01);
}

// The neutron lengths are the published ones (Sears 1992: Na 3.63 fm, Cl
// 9.5770 fm), and the site sums give 4 (b_Na + b_Cl) and 4 (b_Na - b_Cl)
// times the displacement factors.
TEST_F(RockSalt, NeutronStructureFactorsFromTheScatteringLengths) {
  EXPECT_DOUBLE_EQ(elements_[0]->bc_, 3.63);
  EXPECT_DOUBLE_EQ(elements_[1]->bc_, 9.577);
  ArrVector<float> unused(3);
  const float none[2][2] = {{0, 0}, {0, 0}};
  for (const auto& h : {std::vector<int>{2, 0, 0}, {1, 1, 1}, {3, 1, 1}}) {
    const Complex direct = Direct(h[0], h[1], h[2], none, true);
    const Complex got = BySites(h[0], h[1], h[2], unused, true);
    EXPECT_NEAR(got.real(), direct.real(), 1e-9 * std::abs(direct));
    EXPECT_NEAR(got.imag(), 0.0, 1e-9 * std::abs(direct));
  }
  sites_[0]->B_ = 0;
  sites_[1]->B_ = 0;
  EXPECT_NEAR(BySites(2, 0, 0, unused, true).real(), 4 * (3.63 + 9.577), 1e-9);
  EXPECT_NEAR(BySites(1, 1, 1, unused, true).real(), 4 * (3.63 - 9.577), 1e-9);
}

// A general position of P 21/c with an anisotropic displacement: the sum
// over the reflection's equivalents equals the sum over the four atoms, each
// with its displacement tensor turned by its operator (R beta R^T).
TEST(XSiteSums, GeneralPositionWithAnisotropicDisplacement) {
  ASSERT_TRUE(table_loader::SpaceGroupTables::loaded);
  UnitCell cell;
  const float p[6] = {6.1f, 7.3f, 8.2f, 90, 103.5f, 90};
  SetCell(cell, p, 14);
  ASSERT_EQ(cell.symOp_.size(), 4u);
  ObjVector<Element> elements;
  Element* e = new Element;
  elements.add(e);
  e->bc_ = 6.646;
  XSite s;
  s.xyz_[0] = 0.213f;
  s.xyz_[1] = 0.087f;
  s.xyz_[2] = 0.331f;
  s.multiplicity_ = 4;
  s.flags_[0] |= ScatteringObj::kAnisotropic;
  const float beta[6] = {0.004f, 0.003f, 0.0025f, 0.0007f, -0.0004f, 0.0002f};
  std::memcpy(s.beta_, beta, sizeof beta);
  ObjVector<StructureFactor> keep;
  for (const auto& h : {std::vector<int>{1, 2, 3}, {2, 1, -1}, {0, 3, 1}, {3, 0, 2}}) {
    Complex direct = 0;
    for (std::size_t o = 0; o < cell.symOp_.size(); ++o) {
      const MatrixD& W = *cell.symOp_[o];
      double x[3], hb[3] = {0, 0, 0};
      for (int i = 0; i < 3; ++i) x[i] = W(i, 0) * s.xyz_[0] + W(i, 1) * s.xyz_[1] + W(i, 2) * s.xyz_[2] + W(i, 3);
      // h^T (R beta R^T) h = (R^T h)^T beta (R^T h).
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) hb[j] += W(i, j) * h[i];
      const double q = hb[0] * hb[0] * beta[0] + hb[1] * hb[1] * beta[1] + hb[2] * hb[2] * beta[2] +
                       2 * (hb[0] * hb[1] * beta[3] + hb[0] * hb[2] * beta[4] + hb[1] * hb[2] * beta[5]);
      direct += e->bc_ * std::exp(-q) * std::exp(Complex(0, kTwoPi * (h[0] * x[0] + h[1] * x[1] + h[2] * x[2])));
    }
    StructureFactor* sf = Expanded(cell, h[0], h[1], h[2], keep);
    s.CalcPatrialStructureFactorN(*sf, elements, 4);
    EXPECT_NEAR(sf->fcalcA_, direct.real(), 1e-5 * std::abs(e->bc_)) << h[0] << h[1] << h[2];
    EXPECT_NEAR(sf->fcalcB_, direct.imag(), 1e-5 * std::abs(e->bc_)) << h[0] << h[1] << h[2];
  }
}

TEST(XSite, TransformCoordMovesCoordinatesAndCarriesUncertainties) {
  XSite s;
  s.xyz_[0] = 0.75f;
  s.xyzEsd_[0] = 0.003f;
  s.xyzEsd_[1] = 0.004f;
  s.xyzEsd_[2] = 0.001f;
  Matrix4D M;
  M(0, 3) = M(1, 3) = M(2, 3) = 0.5;
  Matrix3D I;
  s.TransformCoord(M, I, true);
  EXPECT_FLOAT_EQ(s.xyz_[0], 0.25f);
  EXPECT_FLOAT_EQ(s.xyz_[1], 0.5f);
  EXPECT_FLOAT_EQ(s.xyz_[2], 0.5f);
  EXPECT_FLOAT_EQ(s.xyzEsd_[0], 0.003f);
  EXPECT_FLOAT_EQ(s.xyzEsd_[1], 0.004f);

  // Without the reduction the coordinate leaves the cell; the uncertainty
  // of x - y is the root of the sum of the squares.
  Matrix4D R;
  R(0, 1) = -1;  // x - y, y, z
  Matrix3D T(R, 'N');
  s.TransformCoord(R, T, false);
  EXPECT_FLOAT_EQ(s.xyz_[0], -0.25f);
  EXPECT_NEAR(s.xyzEsd_[0], 0.005f, 1e-8);
  EXPECT_FLOAT_EQ(s.xyzEsd_[1], 0.004f);
}

}  // namespace
