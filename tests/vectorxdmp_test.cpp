// Block-distributed vectors: structure, ownership of shared blocks, and the
// work-shared operations checked against plain arrays, outside a parallel
// region and inside regions of several sizes (also more threads than blocks,
// where a missed barrier would hang the test until its timeout).
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "assert_message.h"
#include "lbfgs_test_util.h"
#include "ls/VectorXDMP.h"

namespace {

ThreadsafeDeathTests threadsafe;

using lbfgs_test::Flatten;
using lbfgs_test::MakeVector;

std::vector<double> Sequence(int n, double scale, double shift) {
  std::vector<double> out;
  for (int i = 0; i < n; ++i) out.push_back(scale * std::sin(0.7 * i + shift) + 0.01 * i);
  return out;
}

int Total(const std::vector<int>& lengths) {
  int n = 0;
  for (int len : lengths) n += len;
  return n;
}

// Runs body on every thread of a region of `threads` threads, or on the
// calling thread alone outside any region when threads is 0. Checks that the
// region really had that many threads.
template <class Body>
void OnThreads(int threads, Body body) {
  if (threads == 0) {
    body();
    return;
  }
  int seen = 0;
#pragma omp parallel num_threads(threads)
  {
#pragma omp single
    seen = omp_get_num_threads();
    body();
  }
  ASSERT_EQ(threads, seen);
}

// Uneven layouts, with empty blocks at the ends and in the middle.
const std::vector<std::vector<int>> kLayouts = {
    {0, 5, 0, 17, 1, 0, 33, 2, 0},  // 9 blocks
    {40, 18},                       // fewer blocks than most thread counts
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 1},  // two or more per thread
    {0, 0, 0},                                          // nothing at all
};
const int kThreadCounts[] = {0, 1, 2, 3, 8};

TEST(VectorXDMP, StructureFromAddBlock) {
  VectorXDMP v = MakeVector({0, 5, 0, 17, 1}, Sequence(23, 1.0, 0.0));
  ASSERT_EQ(5, v.NumBlocks());
  const int offsets[] = {0, 0, 5, 5, 22};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(offsets[i], v.Offset(i)) << "block " << i;
  EXPECT_EQ(23, v.Size());
  EXPECT_EQ(Sequence(23, 1.0, 0.0), Flatten(v));
  VectorXDMP empty;
  EXPECT_EQ(0, empty.NumBlocks());
  EXPECT_EQ(0, empty.Size());
  EXPECT_EQ(0, empty.refcount_);
}

TEST(VectorXDMP, CopyIsDeepWithRunningSumOffsets) {
  VectorXDMP v = MakeVector({2, 0, 3}, {1, 2, 3, 4, 5});
  // Growing a shared block behind the vector's back leaves its offsets stale.
  v.Block(0).Resize(4);
  VectorXDMP copy(v);
  ASSERT_EQ(3, copy.NumBlocks());
  EXPECT_EQ(0, copy.Offset(0));
  EXPECT_EQ(4, copy.Offset(1));
  EXPECT_EQ(4, copy.Offset(2));
  EXPECT_EQ(Flatten(v), Flatten(copy));
  EXPECT_EQ(0, copy.refcount_);
  copy.Block(2)[0] = 99.0;
  EXPECT_EQ(3.0, v.Block(2)[0]);
  EXPECT_NE(v.Block(2).Data(), copy.Block(2).Data());
}

// Blocks that belong to another owner (a thread slice's member vectors) must
// survive the release of every distributed vector that shared them.
TEST(VectorXDMP, SharedBlocksSurviveResizeAndDestruction) {
  VectorXD slice0(4), slice1(0), slice2(6);
  VectorXD* slices[] = {&slice0, &slice1, &slice2};
  for (VectorXD* s : slices) s->AddRef();  // the owner's own, lifelong reference
  for (int k = 0; k < 4; ++k) slice0[k] = k;
  {
    VectorXDMP shared;
    for (VectorXD* s : slices) shared.AddBlock(s);
    EXPECT_EQ(2, slice0.refcount_);
    EXPECT_EQ(&slice2, &shared.Block(2));
    EXPECT_EQ(4, shared.Offset(2));

    VectorXDMP other;
    for (VectorXD* s : slices) other.AddBlock(s);
    EXPECT_EQ(3, slice2.refcount_);
    VectorXDMP model = MakeVector({1, 2}, {7, 8, 9});
    other.Resize(model);  // lets go of the shared blocks, makes its own
    EXPECT_EQ(2, slice2.refcount_);
    ASSERT_EQ(2, other.NumBlocks());
    EXPECT_EQ(2, other.Block(1).Dim());
    EXPECT_EQ(1, other.Offset(1));
    EXPECT_EQ(1, other.Block(0).refcount_);
    EXPECT_NE(&model.Block(0), &other.Block(0));
  }
  for (VectorXD* s : slices) EXPECT_EQ(1, s->refcount_);
  EXPECT_EQ(3.0, slice0[3]);
}

TEST(VectorXDMP, ResizeToTheSameStructure) {
  VectorXDMP v = MakeVector({5, 0, 3}, Sequence(8, 1.0, 0.0));
  VectorXDMP r;
  r.Resize(v);
  r.Resize(v);  // again: the old blocks are released, not kept twice
  ASSERT_EQ(3, r.NumBlocks());
  EXPECT_EQ(8, r.Size());
  EXPECT_EQ(5, r.Offset(2));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(1, r.Block(i).refcount_);
}

TEST(VectorXDMP, SwapExchangesBlocks) {
  VectorXDMP a = MakeVector({2, 1}, {1, 2, 3});
  VectorXDMP b = MakeVector({3}, {4, 5, 6});
  const double* a0 = a.Block(0).Data();
  a.Swap(b);
  EXPECT_EQ(1, a.NumBlocks());
  EXPECT_EQ(2, b.NumBlocks());
  EXPECT_EQ(a0, b.Block(0).Data());
  EXPECT_EQ(2, b.Offset(1));
  EXPECT_EQ((std::vector<double>{4, 5, 6}), Flatten(a));
}

// Every work-shared operation against the same operation on plain arrays.
TEST(VectorXDMP, OperationsMatchPlainArrays) {
  for (const std::vector<int>& layout : kLayouts) {
    const int n = Total(layout);
    const std::vector<double> va = Sequence(n, 2.0, 0.3), vb = Sequence(n, -1.5, 1.1);
    double dot = 0.0, sq = 0.0;
    for (int i = 0; i < n; ++i) {
      dot += va[i] * vb[i];
      sq += va[i] * va[i];
    }
    for (int threads : kThreadCounts) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", blocks " + std::to_string(layout.size()));
      const VectorXDMP A = MakeVector(layout, va), B = MakeVector(layout, vb);
      VectorXDMP copy, neg, diff, axpy, scaled;
      for (VectorXDMP* v : {&copy, &neg, &diff, &axpy, &scaled}) v->Resize(A);
      double d = 0.0, norm = 0.0, inv = 0.0;
      OnThreads(threads, [&] {
        copy.Init(A);
        neg.nInit(A);
        diff.Diff(A, B);
        axpy.Init(A);
        axpy.Add(B, -0.75);  // reads only what this thread wrote: no barrier
        scaled.Init(B);
        scaled *= 3.5;
        A.Dot(&d, B);
        A.Norm2(&norm);
        A.Norm2inv(&inv);
      });
      const std::vector<double> fc = Flatten(copy), fn = Flatten(neg), fd = Flatten(diff),
                                fa = Flatten(axpy), fs = Flatten(scaled);
      for (int i = 0; i < n; ++i) {
        EXPECT_EQ(va[i], fc[i]);
        EXPECT_EQ(-va[i], fn[i]);
        EXPECT_EQ(va[i] - vb[i], fd[i]);
        EXPECT_NEAR(va[i] - 0.75 * vb[i], fa[i], 1e-15);
        EXPECT_NEAR(3.5 * vb[i], fs[i], 1e-14);
      }
      EXPECT_NEAR(dot, d, 1e-12);
      EXPECT_NEAR(std::sqrt(sq), norm, 1e-12);
      if (n == 0) {
        EXPECT_EQ(0.0, norm);
        EXPECT_EQ(std::numeric_limits<double>::infinity(), inv);
      } else {
        EXPECT_NEAR(1.0 / std::sqrt(sq), inv, 1e-14);
      }
    }
  }
}

// The one-pass move gives the bits of a copy followed by an update, also for
// blocks longer than the cache-sized pieces it works in (and not a multiple
// of them), so a line search that uses it repeats the old trial points.
TEST(VectorXDMP, InitAddEqualsCopyThenAdd) {
  const std::vector<int> layout = {5000, 0, 4096, 2049, 7, 1};
  const int n = Total(layout);
  const std::vector<double> vb = Sequence(n, 2.0, 0.3), vv = Sequence(n, -1.5, 1.1);
  const VectorXDMP B = MakeVector(layout, vb), V = MakeVector(layout, vv);
  for (int threads : kThreadCounts) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    for (double a : {0.3, -1e-7, 0.0}) {
      VectorXDMP moved, reference;
      moved.Resize(B);
      reference.Resize(B);
      OnThreads(threads, [&] {
        moved.InitAdd(B, V, a);
        reference.Init(B);
        reference.Add(V, a);
      });
      const std::vector<double> fm = Flatten(moved), fr = Flatten(reference);
      ASSERT_EQ(fm.size(), fr.size());
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(0, std::memcmp(&fm[i], &fr[i], sizeof(double))) << "element " << i;
        ASSERT_NEAR(vb[i] + a * vv[i], fm[i], 1e-12) << "element " << i;
      }
    }
  }
}

// Each norm ends with every thread holding the final value, so a thread may
// use it at once; consecutive norms in one region do not disturb each other.
TEST(VectorXDMP, NormsAreFinalOnEveryThread) {
  const VectorXDMP v = MakeVector({1, 0, 1}, {3, 4});
  const VectorXDMP zero = MakeVector({2, 0, 1}, {0, 0, 0});
  for (int threads : kThreadCounts) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    double n1 = 0.0, n2 = 0.0, z1 = 0.0, z2 = 0.0;
    int wrong = 0;
    OnThreads(threads, [&] {
      v.Norm2(&n1);
      const bool ok1 = n1 == 5.0;
      v.Norm2inv(&n2);
      zero.Norm2(&z1);
      zero.Norm2inv(&z2);
      const bool ok2 = n2 == 0.2 && z1 == 0.0 && std::isinf(z2) && z2 > 0;
      if (!ok1 || !ok2) {
#pragma omp atomic
        ++wrong;
      }
    });
    EXPECT_EQ(0, wrong);
    EXPECT_EQ(5.0, n1);
    EXPECT_EQ(0.2, n2);
  }
}

// The sign bit is flipped: +0 becomes -0 and a NaN keeps its payload.
TEST(VectorXDMP, NegatedCopyFlipsTheSignBit) {
  const std::uint64_t payload = 0x7ff8000000012345ULL;
  double nan;
  std::memcpy(&nan, &payload, sizeof nan);
  const VectorXDMP v = MakeVector({2, 1}, {0.0, nan, -2.5});
  VectorXDMP r;
  r.Resize(v);
  r.nInit(v);
  EXPECT_TRUE(std::signbit(r.Block(0)[0]));
  EXPECT_EQ(0.0, r.Block(0)[0]);
  std::uint64_t bits;
  const double got = r.Block(0)[1];
  std::memcpy(&bits, &got, sizeof bits);
  EXPECT_EQ(payload ^ 0x8000000000000000ULL, bits);
  EXPECT_EQ(2.5, r.Block(1)[0]);
}

TEST(VectorXDMP, DotAddsToTheCallersSum) {
  const VectorXDMP a = MakeVector({2}, {1, 2});
  double sum = 10.0;
  a.Dot(&sum, a);
  EXPECT_EQ(15.0, sum);
}

// A block's dot product adds in four sums (element k into sum k mod 4),
// then (0 + 1) + (2 + 3), then the elements past the last whole four: the
// same bits on every processor, whatever vector width it takes. Lengths
// around the step of four, with values whose sums round.
TEST(VectorXDMP, DotOfABlockAddsInAFixedOrder) {
  for (int n : {0, 1, 3, 4, 5, 8, 11, 1001}) {
    SCOPED_TRACE(n);
    std::vector<double> x(n), y(n);
    for (int k = 0; k < n; ++k) {
      x[k] = 1.0 / (3.0 + k) - 0.01 * (k % 7);
      y[k] = std::sqrt(2.0 + k) * (k % 2 == 0 ? 1.0 : -0.5);
    }
    const VectorXDMP a = MakeVector({n}, x), b = MakeVector({n}, y);
    double lane[4] = {0.0, 0.0, 0.0, 0.0}, tail = 0.0;
    const int whole = n - n % 4;
    for (int k = 0; k < whole; ++k) lane[k % 4] += x[k] * y[k];
    for (int k = whole; k < n; ++k) tail += x[k] * y[k];
    const double want = ((lane[0] + lane[1]) + (lane[2] + lane[3])) + tail;
    const double got = a.DotOfBlock(0, b);
    EXPECT_EQ(0, std::memcmp(&got, &want, sizeof got)) << got << " " << want;
    // The norm is the same sum.
    double norm = 0.0;
    a.Norm2(&norm);
    EXPECT_EQ(std::sqrt(a.DotOfBlock(0, a)), norm);
  }
}

TEST(VectorXDMPDeathTest, MismatchedBlocksEndTheProgram) {
  const VectorXDMP a = MakeVector({2, 3}, {1, 2, 3, 4, 5});
  const VectorXDMP b = MakeVector({2, 2}, {1, 2, 3, 4});
  VectorXDMP r;
  r.Resize(a);
  EXPECT_DEATH(r.Init(b), AssertMessage("Init", "include/base/VectorD", 67, "dim_ == dim"));
  EXPECT_DEATH(r.nInit(b), AssertMessage("nInit", "include/base/VectorD", 79, "dim_ == V.dim_"));
  double sum = 0.0;
  EXPECT_DEATH(a.Dot(&sum, b), AssertMessage("Dot", "include/base/VectorD", 107, "dim_ == V.dim_"));
}

}  // namespace
