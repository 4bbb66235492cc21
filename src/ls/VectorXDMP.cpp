#include "ls/VectorXDMP.h"

#include <omp.h>

#include <climits>
#include <cmath>
#include <stdexcept>

#include "base/Cblas.h"
#include "ls/BlockDot.h"

namespace {

// The share of the calling thread: blocks first, first + stride, ...
struct ThreadShare {
  int first;
  int stride;
};

ThreadShare MyShare() { return ThreadShare{omp_get_thread_num(), omp_get_num_threads()}; }

// Offset of the block that follows a block at `offset` of length `dim`,
// refusing a global length that the 32-bit offsets cannot hold.
int NextOffset(int offset, int dim) {
  long long next = static_cast<long long>(offset) + dim;
  if (next > INT_MAX) throw std::length_error("VectorXDMP: global length exceeds the offset range");
  return static_cast<int>(next);
}

}  // namespace

VectorXDMP::VectorXDMP(const VectorXDMP& V) : Object() {
  // A failure part-way releases what was built: the members' destructors run.
  int offset = 0;
  for (int i = 0; i < V.NumBlocks(); ++i) {
    const VectorXD& src = V.Block(i);
    VectorXD* b = new VectorXD(src.Dim());
    blocks_.add(b);
    if (src.Dim() > 0) cblas_dcopy(src.Dim(), src.Data(), 1, b->Data(), 1);
    offsets_.push_back(offset);
    offset = NextOffset(offset, src.Dim());
  }
  partial_.assign(offsets_.size(), 0.0);
}

VectorXDMP::~VectorXDMP() {
  offsets_.clear();
  offsets_.shrink_to_fit();
  // blocks_ releases its references in its own destructor.
}

void VectorXDMP::Resize(const VectorXDMP& V) {
  blocks_.clear();
  offsets_.clear();
  partial_.clear();
  int offset = 0;
  for (int j = 0; j < V.NumBlocks(); ++j) {
    int dim = V.Block(j).Dim();
    blocks_.add(new VectorXD(dim));
    offsets_.push_back(offset);
    partial_.push_back(0.0);
    offset = NextOffset(offset, dim);
  }
}

void VectorXDMP::AddBlock(VectorXD* b) {
  int offset = 0;
  if (!offsets_.empty()) offset = NextOffset(offsets_.back(), Block(NumBlocks() - 1).Dim());
  offsets_.reserve(offsets_.size() + 1);  // so that a failure leaves the lists alike
  partial_.reserve(offsets_.size() + 1);
  blocks_.add(b);
  offsets_.push_back(offset);
  partial_.push_back(0.0);
}

void VectorXDMP::Swap(VectorXDMP& V) {
  blocks_.swap(V.blocks_);
  offsets_.swap(V.offsets_);
  partial_.swap(V.partial_);
}

long long VectorXDMP::Size() const {
  long long n = 0;
  for (int i = 0; i < NumBlocks(); ++i) n += Block(i).Dim();
  return n;
}

void VectorXDMP::Init(const VectorXDMP& V) {
  ThreadShare me = MyShare();
  for (int i = me.first; i < NumBlocks(); i += me.stride) {
    const VectorXD& src = V.Block(i);
    Block(i).Init(src.Data(), src.Dim());
  }
}

void VectorXDMP::nInit(const VectorXDMP& V) {
  ThreadShare me = MyShare();
  for (int i = me.first; i < NumBlocks(); i += me.stride) Block(i).nInit(V.Block(i));
}

void VectorXDMP::Diff(const VectorXDMP& A, const VectorXDMP& B) {
  ThreadShare me = MyShare();
  for (int i = me.first; i < NumBlocks(); i += me.stride) {
    double* r = Block(i).Data();
    const int len = Block(i).Dim();
    const double* a = A.Block(i).Data();
    const double* b = B.Block(i).Data();
    for (int k = 0; k < len; ++k) r[k] = a[k] - b[k];
  }
}

void VectorXDMP::Add(const VectorXDMP& V, double a) {
  ThreadShare me = MyShare();
  for (int i = me.first; i < NumBlocks(); i += me.stride) {
    VectorXD& r = Block(i);
    if (r.Dim() > 0) cblas_daxpy(r.Dim(), a, V.Block(i).Data(), 1, r.Data(), 1);
  }
}

void VectorXDMP::InitAdd(const VectorXDMP& B, const VectorXDMP& V, double a) {
  // A piece of 2048 values (16 KiB) stays in the first-level cache between
  // the copy and the update. Both are element by element, so the piecewise
  // values equal those of the whole block.
  const int kPiece = 2048;
  ThreadShare me = MyShare();
  for (int i = me.first; i < NumBlocks(); i += me.stride) {
    double* r = Block(i).Data();
    const int len = Block(i).Dim();
    const double* b = B.Block(i).Data();
    const double* v = V.Block(i).Data();
    for (int k = 0; k < len; k += kPiece) {
      const int m = len - k < kPiece ? len - k : kPiece;
      cblas_dcopy(m, b + k, 1, r + k, 1);
      cblas_daxpy(m, a, v + k, 1, r + k, 1);
    }
  }
}

VectorXDMP& VectorXDMP::operator*=(double a) {
  ThreadShare me = MyShare();
  for (int i = me.first; i < NumBlocks(); i += me.stride) {
    VectorXD& r = Block(i);
    if (r.Dim() > 0) cblas_dscal(r.Dim(), a, r.Data(), 1);
  }
  return *this;
}

double VectorXDMP::DotOfBlock(int i, const VectorXDMP& V) const {
  KORVANE_ASSERT_AT(Block(i).Dim() == V.Block(i).Dim(), "Dot", "include/base/VectorD", 107, "dim_ == V.dim_");
  return BlockDotProduct(Block(i).Data(), V.Block(i).Data(), Block(i).Dim());
}

void VectorXDMP::Dot(double* out, const VectorXDMP& V) const {
  BlockSum([&](int i) { return DotOfBlock(i, V); }, [out](double s) { *out += s; });
}

void VectorXDMP::Norm2(double* out) const {
  BlockSum([this](int i) { return DotOfBlock(i, *this); }, [out](double s) { *out = std::sqrt(*out + s); });
}

void VectorXDMP::Norm2inv(double* out) const {
  BlockSum([this](int i) { return DotOfBlock(i, *this); }, [out](double s) { *out = 1.0 / std::sqrt(*out + s); });
}
