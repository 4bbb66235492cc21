// The Fourier steps on the operator lists of the shipped space-group tables:
// whatever order a setting lists its operators in (primitive block and
// centred copies, inversion mates), the direct sum, the FFT and a brute-force
// sum over the whole cell agree, for structure factors and derivatives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/SpaceGroup.h"
#include "fourier_fixture.h"
#include "table_loader.h"

namespace {

using Tables = table_loader::SpaceGroupTables;
::testing::Environment* const tables = ::testing::AddGlobalTestEnvironment(new Tables(&fx::SilenceOutput));

// A cell of the group's crystal system, small enough for a brute-force sum.
void SetCell(UnitCell& cell, int n) {
  float p[6] = {5.0f, 6.0f, 7.0f, 90.0f, 90.0f, 90.0f};
  if (n >= 195) p[1] = p[2] = 5.0f;
  else if (n >= 143) p[1] = 5.0f, p[5] = 120.0f;
  else if (n >= 75) p[1] = 5.0f;
  else if (n >= 3 && n <= 15) p[4] = 100.0f;
  for (int i = 0; i < 6; ++i) cell.latticeParam_[i] = p[i];
}

struct Outcome {
  std::vector<fx::Complex> f, truth;
  std::vector<double> dcdr;
  bool ok = false;
};

Outcome RunSetting(int number, int setting, int mode) {
  Outcome out;
  fx::SilenceOutput();
  auto d = std::make_unique<MEMData3D>();
  SetCell(d->cell_, number);
  if (d->cell_.setSpgNumber(number, setting) != number || !d->cell_.createSymmetryOP()) return out;
  // Rhombohedral axes: a = b = c.
  if (d->cell_.spgName_[0] == 'R' && setting == 2)
    for (int i = 0; i < 3; ++i) d->cell_.latticeParam_[i] = 5.0f;
  if (!d->cell_.CalcGridNo(d->grid_, 0.7f)) return out;
  if (static_cast<long>(d->grid_[0]) * d->grid_[1] * d->grid_[2] > 5000) return out;
  StructureFactor proto(3);
  const int box[3] = {(d->grid_[0] - 1) / 2, (d->grid_[1] - 1) / 2, (d->grid_[2] - 1) / 2};
  StructureFactor::CreateReflectionList(d->reflections_, proto, d->cell_.symOp_, d->cell_.orthoInv_, box, 0.0,
                                        0.0, true, 3);
  while (d->reflections_.size() > 40) d->reflections_.remove(d->reflections_.size() - 1);
  ObjVector<StructureFactor> absent;
  StructureFactor::ExpandReflectionList(d->reflections_, absent, d->cell_.symOp_, d->cell_.orthoInv_, 3,
                                        d->cell_.centro_ ? 0 : 1);
  // Keep only reflections whose every image fits the grid.
  d->nref1_ = static_cast<int>(d->reflections_.size());
  if (d->nref1_ == 0 || !CheckGridForData(d->cell_.symOp_, d->grid_, d->reflections_, d->nref1_).empty())
    return out;
  d->AllocateMemory();
  for (int i = 0; i < d->nref1_; ++i) d->adhoc_weight_[i] = d->weight_[i] = 1.0;
  d->f000_pos_ = 50.0;
  d->nthreads_ = 2;
  d->transform_choice_ = mode;
  d->MakeThreadData();
  fx::SetRandomDensity(*d, 17);
  d->CalcFcalc(1);
  for (std::size_t j = 0; j < d->reflections_.size(); ++j)
    out.f.emplace_back(d->reflections_[j]->fcalcA_, d->reflections_[j]->fcalcB_);
  for (int r = 0; r < d->nref1_; ++r) {
    d->deriv_re_[r] = std::sin(1.0 + r);
    d->deriv_im_[r] = std::cos(2.0 * r);
  }
  d->DFT_Derivatives();
  for (std::size_t t = 0; t < d->threads_.size(); ++t)
    for (int i = 0; i < d->threads_[t]->slice_count_; ++i) out.dcdr.push_back(d->threads_[t]->dcdr_[i]);
  std::vector<double> cell = fx::ExpandToCell(*d, [](ThreadData* t, int i) { return t->rho_total_[i]; });
  for (std::size_t j = 0; j < d->reflections_.size(); ++j)
    out.truth.push_back(fx::BruteForce(cell, d->grid_, d->reflections_[j]->hkl_[0]));
  out.ok = true;
  return out;
}

TEST(FourierWithTables, EveryWayAgreesOnTabulatedSettings) {
  ASSERT_TRUE(Tables::loaded);
  // Triclinic to cubic, primitive and centred, with and without inversion,
  // both origin choices where there are two, and both R settings.
  const int groups[] = {2, 4, 9, 14, 15, 19, 43, 62, 70, 88, 122, 142, 148, 161, 166, 176, 194, 198, 206, 220, 227, 230};
  int checked = 0;
  for (int n : groups) {
    for (int s = 1; s <= 3; ++s) {
      if (s > static_cast<int>(spaceGroup[n - 1].size())) break;
      SCOPED_TRACE("group " + std::to_string(n) + " setting " + std::to_string(s));
      const Outcome fft = RunSetting(n, s, 1);
      if (!fft.ok) continue;
      const Outcome dft = RunSetting(n, s, 2);
      ASSERT_TRUE(dft.ok);
      ASSERT_EQ(fft.f.size(), dft.f.size());
      double scale = 1.0;
      for (const fx::Complex& c : fft.truth) scale = std::max(scale, std::abs(c));
      for (std::size_t j = 0; j < fft.f.size(); ++j) {
        EXPECT_LE(std::abs(fft.f[j] - fft.truth[j]), 1e-10 * scale) << "FFT entry " << j;
        EXPECT_LE(std::abs(dft.f[j] - dft.truth[j]), 1e-10 * scale) << "DFT entry " << j;
      }
      ASSERT_EQ(fft.dcdr.size(), dft.dcdr.size());
      double dscale = 1e-12;
      for (double v : dft.dcdr) dscale = std::max(dscale, std::fabs(v));
      for (std::size_t i = 0; i < fft.dcdr.size(); ++i)
        EXPECT_NEAR(fft.dcdr[i], dft.dcdr[i], 1e-10 * dscale) << "voxel " << i;
      ++checked;
    }
  }
  EXPECT_GE(checked, 20);
}

}  // namespace
