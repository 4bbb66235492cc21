// The MEM data object: its state after construction, the reflection arrays
// sized from the section counts, and the timer callback.

#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <cstring>

#include "bare_data.h"
#include "mem/MEMData.h"
#include "mem/input/ReflectionColumns.h"

namespace {

bool Aligned16(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 16 == 0; }

void SetCounts(MEMData& d, int nlead, int nref1, int nref2, int ngroups, int nref3) {
  d.nlead_ = nlead;
  d.nref1_ = nref1;
  d.nref2_ = nref2;
  d.ngroups_ = ngroups;
  d.nref3_ = nref3;
}

TEST(MEMDataObject, StartsWithTheDocumentedState) {
  BareData d;
  EXPECT_STREQ(d.title_, "MEM data calculated by Korvane.");
  // The rest of the 80-byte title is zero, so no file carries stray memory.
  for (std::size_t i = std::strlen(d.title_); i < sizeof d.title_; ++i) EXPECT_EQ(d.title_[i], '\0');
  EXPECT_EQ(d.nthreads_, omp_get_max_threads());
  EXPECT_EQ(d.centring_, 1);
  EXPECT_EQ(d.centro_, 1);
  EXPECT_EQ(d.nlead_ + d.nref1_ + d.nref2_ + d.ngroups_ + d.nref3_, 0);
  EXPECT_EQ(d.prep_ms_, 0);
  EXPECT_EQ(d.mem_ms_, 0);
  EXPECT_EQ(d.f000_pos_, 0.0);
  EXPECT_EQ(d.f000_neg_, 0.0);
  EXPECT_EQ(d.fobs_re_, nullptr);
  EXPECT_EQ(d.weight_, nullptr);
  EXPECT_EQ(d.fft_in_, nullptr);
  EXPECT_EQ(d.grid_place_, nullptr);
  EXPECT_TRUE(d.reflections_.empty());
  EXPECT_EQ(d.multipliers_.Dim(), 0);
  // The conditions start at their defaults.
  EXPECT_EQ(d.param_.algorithm_, 0);
  EXPECT_EQ(d.param_.max_cycles_, 1000);
  EXPECT_DOUBLE_EQ(d.param_.grid_spacing_, 0.1);
}

TEST(MEMDataObject, AllocatesAlignedArraysFromTheCounts) {
  BareData d;
  SetCounts(d, 2, 5, 4, 2, 3);
  d.AllocateMemory();
  for (const double* p : {d.fobs_re_, d.fobs_im_, d.flnr_re_, d.flnr_im_, d.resid_x_, d.resid_y_, d.weight_,
                          d.deriv_re_, d.deriv_im_, d.adhoc_weight_, d.gobs_, d.gcalc_, d.gweight_}) {
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Aligned16(p));
  }
  ASSERT_EQ(d.group_mult_.size(), 2u);
  EXPECT_EQ(d.group_mult_[0], 0);
  // The residuals start at 0; every entry of the observed range is writable.
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(d.resid_x_[i], 0.0);
    EXPECT_EQ(d.resid_y_[i], 0.0);
    d.weight_[i] = d.adhoc_weight_[i] = 1.0;
  }
  for (int i = 0; i < 2 + 5 + 4 + 3; ++i) d.flnr_re_[i] = d.flnr_im_[i] = 1.0;
  for (int i = 0; i < 2 + 5 + 4; ++i) d.deriv_re_[i] = d.deriv_im_[i] = 1.0;
}

TEST(MEMDataObject, DataSetWithoutGroupsHasNoGroupArrays) {
  BareData d;
  SetCounts(d, 0, 3, 0, 0, 0);
  d.AllocateMemory();
  EXPECT_EQ(d.gobs_, nullptr);
  EXPECT_EQ(d.gcalc_, nullptr);
  EXPECT_EQ(d.gweight_, nullptr);
  EXPECT_TRUE(d.group_mult_.empty());
  EXPECT_NE(d.fobs_re_, nullptr);
}

// A data set of groups alone has no single reflections: the empty arrays are
// no allocation failure.
TEST(MEMDataObject, ZeroLengthArraysAreNoAllocationFailure) {
  BareData d;
  SetCounts(d, 0, 0, 3, 1, 0);
  EXPECT_NO_THROW(d.AllocateMemory());
  EXPECT_EQ(d.fobs_re_, nullptr);
  EXPECT_NE(d.weight_, nullptr);
  SetCounts(d, 0, 0, 0, 0, 0);
  EXPECT_NO_THROW(d.AllocateMemory());
}

// A completion that lengthens the list gets arrays for the new entries.
TEST(MEMDataObject, ListArraysFollowALengthenedList) {
  BareData d;
  SetCounts(d, 0, 2, 0, 0, 0);
  d.AllocateMemory();
  d.fobs_re_[1] = 7.0;
  d.nlead_ = 3;
  d.nref3_ = 10;
  d.AllocateListArrays();
  for (int i = 0; i < 3 + 2 + 10; ++i) d.flnr_re_[i] = d.flnr_im_[i] = 0.5;
  for (int i = 0; i < 3 + 2; ++i) d.deriv_re_[i] = d.deriv_im_[i] = 0.5;
  EXPECT_EQ(d.fobs_re_[1], 7.0);
}

TEST(MEMDataObject, StoresCollectedColumns) {
  BareData d;
  SetCounts(d, 0, 2, 3, 1, 0);
  ReflectionColumns c;
  c.fobs_re = {1.0, 2.0};
  c.fobs_im = {-1.0, 0.5};
  c.weight = {10.0, 20.0, 30.0, 30.0, 30.0};
  c.adhoc_weight = {1.0, 2.0, 1.0, 1.0, 1.0};
  c.gobs = {42.0};
  c.gweight = {30.0};
  d.StoreColumns(c);
  EXPECT_EQ(d.fobs_re_[1], 2.0);
  EXPECT_EQ(d.fobs_im_[0], -1.0);
  EXPECT_EQ(d.weight_[4], 30.0);
  EXPECT_EQ(d.adhoc_weight_[1], 2.0);
  EXPECT_EQ(d.gobs_[0], 42.0);
  EXPECT_EQ(d.gweight_[0], 30.0);
}

TEST(TimerCallback, AddsElapsedMillisecondsAndRestartsTheClock) {
  double start = omp_get_wtime() - 1.5;
  long ms = 10;
  timer_function::check_timer(&start, ms);
  EXPECT_GE(ms, 1510);
  EXPECT_LT(ms, 1600);
  // The start time is now, so an immediate second call adds (almost) nothing.
  const long before = ms;
  timer_function::check_timer(&start, ms);
  EXPECT_GE(ms, before);
  EXPECT_LT(ms, before + 50);
}

}  // namespace
