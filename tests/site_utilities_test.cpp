// Site utilities of the unit cell: coordinates snapped onto special
// positions, the Wyckoff letter of a point found on each position of every
// tabulated setting, and the displacement conversions checked against their
// Cartesian forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "base/IO.h"
#include "core/SpaceGroup.h"
#include "core/UnitCell.h"
#include "core/XSite.h"
#include "table_loader.h"

namespace {

int Quiet(const char*, ...) { return 0; }
::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new table_loader::SpaceGroupTables(&Quiet));

const double kTwoPiSquared = 19.739208802178716;

// Free parameters with no relation among themselves or to the twelfths.
const double kGeneric[3] = {0.1123, 0.2271, 0.3389};

XSite* SiteAt(const double* x, int multiplicity) {
  XSite* s = new XSite;
  for (int i = 0; i < 3; ++i) s->xyz_[i] = static_cast<float>(x[i]);
  s->multiplicity_ = static_cast<int16_t>(multiplicity);
  return s;
}

void SetCell(UnitCell& cell, const float (&p)[6]) {
  std::memcpy(cell.latticeParam_, p, sizeof p);
  ASSERT_TRUE(cell.ortho_.SetC2Ortho(p));
  cell.orthoInv_.Initialize(cell.ortho_.Data(), 3, 3, 3, 'I', 1.0);
}

TEST(CheckSpecialPosition, SnapsToTwelfths) {
  UnitCell cell;
  cell.transform_(0, 3) = 0.0834;
  cell.transform_(1, 3) = -0.1665;
  cell.transform_(2, 3) = 0.2502;
  ObjVector<XSite> sites;
  const double x[3] = {0.2501, -0.33322, 1.41655};
  sites.add(SiteAt(x, 1));
  cell.checkSpecialPosition(sites, false);
  EXPECT_EQ(cell.transform_(0, 3), 1.0 / 12);
  EXPECT_EQ(cell.transform_(1, 3), -2.0 / 12);
  EXPECT_EQ(cell.transform_(2, 3), 0.2502);  // a quarter: only with all
  EXPECT_FLOAT_EQ(sites[0]->xyz_[0], 0.2501f);
  EXPECT_FLOAT_EQ(sites[0]->xyz_[1], -1.0f + static_cast<float>(8.0 / 12));
  EXPECT_FLOAT_EQ(sites[0]->xyz_[2], 1.0f + static_cast<float>(5.0 / 12));
  cell.checkSpecialPosition(sites, true);
  EXPECT_EQ(cell.transform_(2, 3), 0.25);
  EXPECT_FLOAT_EQ(sites[0]->xyz_[0], 0.25f);
  // A coordinate just below a whole number goes onto it.
  const double y[3] = {-0.0002, 0.9998, 0.5};
  sites.add(SiteAt(y, 1));
  cell.checkSpecialPosition(sites, true);
  EXPECT_EQ(sites[1]->xyz_[0], 0.0f);
  EXPECT_EQ(sites[1]->xyz_[1], 1.0f);
  EXPECT_EQ(sites[1]->xyz_[2], 0.5f);
}

// For every Wyckoff position of every tabulated setting: a point on it,
// moved off by a little and snapped back, gets the position's letter and
// site symmetry.
TEST(WyckoffLetters, PointOnEachPositionGetsItsLetterBack) {
  ASSERT_TRUE(table_loader::SpaceGroupTables::loaded);
  int positions = 0;
  for (int n = 1; n <= 230; ++n) {
    for (int s = 1; s <= nSpgSetting[n - 1]; ++s) {
      UnitCell cell;
      ASSERT_EQ(cell.setSpgNumber(n, s), n);
      ASSERT_TRUE(cell.createSymmetryOP());
      const _SpaceGroup& S = *spaceGroup[n - 1][s - 1];
      ObjVector<XSite> sites;
      for (std::size_t k = 0; k < S.wyckoff_.size(); ++k) {
        const MatrixD& P = S.wyckoff_[k]->position_;
        double x[3];
        for (int i = 0; i < 3; ++i)
          x[i] = P(i, 0) * kGeneric[0] + P(i, 1) * kGeneric[1] + P(i, 2) * kGeneric[2] + P(i, 3) + 2e-5;
        sites.add(SiteAt(x, S.wyckoff_[k]->multiplicity_));
      }
      cell.checkSpecialPosition(sites, true);
      EXPECT_TRUE(cell.getWyckoffLetters(sites));
      for (std::size_t k = 0; k < S.wyckoff_.size(); ++k) {
        const Wyckoff& W = *S.wyckoff_[k];
        EXPECT_EQ(sites[k]->wyckoffLetter_, W.letter_) << "group " << n << " setting " << s << " position " << k;
        EXPECT_EQ(std::string(sites[k]->siteSymmetry_), std::string(W.siteSymmetry_).substr(0, 7))
            << "group " << n << " setting " << s << " position " << k;
        ++positions;
      }
    }
  }
  EXPECT_GT(positions, 5000);
}

// Magnetic site symmetries run to 9 characters; a site holds 7 of them.
TEST(WyckoffLetters, LongSiteSymmetryIsCutToTheSitesField) {
  ASSERT_TRUE(table_loader::SpaceGroupTables::loaded);
  int setting = 0;
  for (std::size_t k = 0; k < spaceGroup[220].size(); ++k)
    if (std::strcmp(spaceGroup[220][k]->name_, "Pm'-3'm") == 0) setting = static_cast<int>(k) + 1;
  ASSERT_GT(setting, nSpgSetting[220]);
  UnitCell cell;
  ASSERT_EQ(cell.setSpgNumber(221, setting), 221);
  ASSERT_TRUE(cell.createSymmetryOP());
  ObjVector<XSite> sites;
  const double d[3] = {0.5, 0, 0};
  XSite* s = SiteAt(d, 3);
  sites.add(s);
  EXPECT_TRUE(cell.getWyckoffLetters(sites));
  EXPECT_EQ(s->wyckoffLetter_, 'd');
  EXPECT_STREQ(s->siteSymmetry_, "4'/m'm'");
}

TEST(WyckoffLetters, CellWithoutTabulatedSettingMarksEverySite) {
  ASSERT_TRUE(table_loader::SpaceGroupTables::loaded);
  UnitCell cell;
  ObjVector<MatrixD> ops;
  Matrix4D* W = new Matrix4D;
  (*W)(0, 0) = -1;  // -x,y,z and the identity: no tabulated setting alone
  ops.add(new Matrix4D);
  ops.add(W);
  ops.add(new Matrix4D(*W));
  (*static_cast<Matrix4D*>(ops[2]))(1, 3) = 0.3;
  EXPECT_EQ(cell.setSpgFromSymmetryOP(ops), 0);
  ASSERT_STREQ(cell.spgName_, "Custom");
  ObjVector<XSite> sites;
  sites.add(SiteAt(kGeneric, 1));
  sites.add(SiteAt(kGeneric, 2));
  EXPECT_FALSE(cell.getWyckoffLetters(sites));
  for (std::size_t i = 0; i < sites.size(); ++i) {
    EXPECT_EQ(sites[i]->wyckoffLetter_, ' ');
    EXPECT_STREQ(sites[i]->siteSymmetry_, "-");
  }
  // A tabulated group, but a site whose multiplicity no position has.
  UnitCell p1;
  ASSERT_EQ(p1.setSpgNumber(2, 1), 2);
  ASSERT_TRUE(p1.createSymmetryOP());
  sites[1]->multiplicity_ = 5;
  EXPECT_TRUE(p1.getWyckoffLetters(sites));
  EXPECT_EQ(sites[0]->wyckoffLetter_, ' ');  // no fixed point of P -1 has these coordinates
  EXPECT_STREQ(sites[0]->siteSymmetry_, "");
  sites[0]->multiplicity_ = 2;
  EXPECT_TRUE(p1.getWyckoffLetters(sites));
  EXPECT_EQ(sites[0]->wyckoffLetter_, 'i');
  EXPECT_STREQ(sites[0]->siteSymmetry_, "1");
  EXPECT_EQ(sites[1]->wyckoffLetter_, ' ');
  EXPECT_STREQ(sites[1]->siteSymmetry_, "");
}

// The reciprocal lengths of the cell: rows of the inverse orthogonalisation
// matrix.
void ReciprocalLengths(const UnitCell& cell, double* r) {
  for (int i = 0; i < 3; ++i)
    r[i] = std::sqrt(cell.orthoInv_(i, 0) * cell.orthoInv_(i, 0) + cell.orthoInv_(i, 1) * cell.orthoInv_(i, 1) +
                     cell.orthoInv_(i, 2) * cell.orthoInv_(i, 2));
}

const float kTriclinic[6] = {5.1f, 6.2f, 7.3f, 80, 95, 105};
const float kU[6] = {0.012f, 0.015f, 0.021f, 0.002f, -0.003f, 0.001f};

// The symmetric matrix of the six values 11, 22, 33, 12, 13, 23.
void Symmetric(const float* u, double (*U)[3]) {
  const int index[3][3] = {{0, 3, 4}, {3, 1, 5}, {4, 5, 2}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) U[i][j] = u[index[i][j]];
}

// U in Cartesian axes: C N U N C^T, N = diag(a*, b*, c*).
void CartesianU(const UnitCell& cell, const float* u, double (*out)[3]) {
  double r[3], U[3][3];
  ReciprocalLengths(cell, r);
  Symmetric(u, U);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      out[i][j] = 0;
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) out[i][j] += cell.ortho_(i, k) * r[k] * U[k][l] * r[l] * cell.ortho_(j, l);
    }
}

TEST(Displacement, CoefficientsAreTheReciprocalLengths) {
  UnitCell cell;
  SetCell(cell, kTriclinic);
  double k[6], r[3];
  cell.get_U_Beta_trans_coefficients(k);
  ReciprocalLengths(cell, r);
  const double want[6] = {r[0] * r[0], r[1] * r[1], r[2] * r[2], r[0] * r[1], r[0] * r[2], r[1] * r[2]};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(k[i], kTwoPiSquared * want[i], 1e-12 * k[i]) << i;
  // beta and U: the displacement factor exp(-h^T beta h) equals
  // exp(-2 pi^2 s^T U_cart s), s = B^T h the Cartesian reciprocal vector.
  Matrix3D M;
  const int h[3] = {2, -1, 3};
  double U[3][3];
  Symmetric(kU, U);
  M.MultR(U);
  UnitCell::U_Beta_trans(0, k, M);
  double hbh = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) hbh += h[i] * M(i, j) * h[j];
  double Uc[3][3], s[3] = {0, 0, 0}, sus = 0;
  CartesianU(cell, kU, Uc);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) s[j] += cell.orthoInv_(i, j) * h[i];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) sus += s[i] * Uc[i][j] * s[j];
  EXPECT_NEAR(hbh, kTwoPiSquared * sus, 1e-6 * hbh);
  UnitCell::U_Beta_trans(1, k, M);
  EXPECT_NEAR(M(0, 2), kU[4], 1e-9);
  EXPECT_NEAR(M(1, 1), kU[1], 1e-9);
}

TEST(Displacement, EquivalentIsotropicIsATHirdOfTheCartesianTrace) {
  UnitCell cubic;
  const float c[6] = {4.2f, 4.2f, 4.2f, 90, 90, 90};
  SetCell(cubic, c);
  double k[6];
  cubic.get_U_Beta_trans_coefficients(k);
  const float iso[6] = {0.01f, 0.01f, 0.01f, 0, 0, 0};
  EXPECT_NEAR(cubic.get_Ueq_from_Uij(iso, k, 0, 0), 0.01f, 1e-8);
  EXPECT_NEAR(cubic.get_Ueq_from_Uij(iso, k, 0, 1), 0.7895683520871486f, 1e-6);

  UnitCell cell;
  SetCell(cell, kTriclinic);
  cell.get_U_Beta_trans_coefficients(k);
  double Uc[3][3];
  CartesianU(cell, kU, Uc);
  const double want = (Uc[0][0] + Uc[1][1] + Uc[2][2]) / 3;
  EXPECT_NEAR(cell.get_Ueq_from_Uij(kU, k, 0, 0), want, 1e-6 * want);
  float beta[6];
  for (int i = 0; i < 6; ++i) beta[i] = static_cast<float>(kU[i] * k[i]);
  EXPECT_NEAR(cell.get_Ueq_from_Uij(beta, k, 1, 0), want, 1e-6 * want);
}

// A symmetry operator of the lattice turns the Cartesian tensor by its
// Cartesian rotation C R C^-1.
TEST(Displacement, AnisotropicTensorTurnsWithTheOperator) {
  UnitCell cell;
  const float mono[6] = {5.1f, 6.2f, 7.3f, 90, 103, 90};
  SetCell(cell, mono);
  double k[6];
  cell.get_U_Beta_trans_coefficients(k);
  Matrix4D R;  // twofold axis along b
  R(0, 0) = R(2, 2) = -1;
  for (int asBeta = 0; asBeta <= 1; ++asBeta) {
    XSite site;
    for (int i = 0; i < 6; ++i) site.beta_[i] = asBeta ? static_cast<float>(kU[i] * k[i]) : kU[i];
    UnitCell::Transform_anisotropic_B(site, R, k, k, asBeta);
    float u[6];
    for (int i = 0; i < 6; ++i) u[i] = asBeta ? static_cast<float>(site.beta_[i] / k[i]) : site.beta_[i];
    double got[3][3], before[3][3], want[3][3];
    CartesianU(cell, u, got);
    CartesianU(cell, kU, before);
    // The twofold along b is the rotation by pi about the Cartesian y axis.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) want[i][j] = ((i == 1) == (j == 1) ? 1 : -1) * before[i][j];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(got[i][j], want[i][j], 1e-7) << asBeta << " " << i << j;
  }
  // A fourfold axis of a tetragonal cell exchanges U11 and U22.
  UnitCell tetra;
  const float t[6] = {4.0f, 4.0f, 6.0f, 90, 90, 90};
  SetCell(tetra, t);
  tetra.get_U_Beta_trans_coefficients(k);
  Matrix4D F;
  F(0, 0) = F(1, 1) = 0;
  F(0, 1) = -1;
  F(1, 0) = 1;
  XSite site;
  std::memcpy(site.beta_, kU, sizeof kU);
  UnitCell::Transform_anisotropic_B(site, F, k, k, 0);
  EXPECT_NEAR(site.beta_[0], kU[1], 1e-7);
  EXPECT_NEAR(site.beta_[1], kU[0], 1e-7);
  EXPECT_NEAR(site.beta_[3], -kU[3], 1e-7);
}

}  // namespace
