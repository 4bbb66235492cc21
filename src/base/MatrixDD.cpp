// Matrices that own compact heap storage.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "base/MatrixD.h"

namespace {

// Both factors are widened before multiplying: 50000 by 50000 is 2.5e9 elements, too many for a
// 32-bit int.
std::size_t Count(int rows, int cols) { return static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols); }

}  // namespace

// Discards the old elements; p_ must be null or come from new[].
void MatrixDD::Reallocate(int rows, int cols) {
  KORVANE_ASSERT(rows >= 0 && cols >= 0);
  delete[] p_;
  // Cleared before the allocation, so that a throwing new leaves no dangling pointer for the
  // destructor to free again.
  p_ = nullptr;
  SetView(nullptr, 0, 0, 0);
  // Zero-filled: no element is ever read before its first writer.
  double* storage = Count(rows, cols) > 0 ? new double[Count(rows, cols)]() : nullptr;
  SetView(storage, rows, cols, rows);
}

MatrixDD::MatrixDD(int rows, int cols) { Reallocate(rows, cols); }

// The base starts empty instead of copying src's view, since Reallocate deletes whatever p_ holds.
MatrixDD::MatrixDD(const MatrixDD& src) : MatrixD() {
  Reallocate(src.dim_[0], src.dim_[1]);
  Initialize(src.p_, src.dim_[0], src.dim_[1], src.ld_, 'N', 1.0);
}

MatrixDD::MatrixDD(const MatrixD& M, char mode, int* info) {
  if (mode == 'T')
    Reallocate(M.Dim(1), M.Dim(0));
  else
    Reallocate(M.Dim(0), M.Dim(1));
  // Only mode 'I' can give a nonzero result: a singular source leaves its LU factors here, not an
  // inverse.
  const int result = Initialize(M.Data(), M.Dim(0), M.Dim(1), M.Ld(), mode, 1.0);
  if (info) *info = result;
}

MatrixDD::MatrixDD(const double* p, int rows, int cols, int ld, char mode, int* info) {
  if (mode == 'T')
    Reallocate(cols, rows);
  else
    Reallocate(rows, cols);
  const int result = Initialize(p, rows, cols, ld, mode, 1.0);
  if (info) *info = result;
}

MatrixDD& MatrixDD::operator=(const MatrixDD& src) {
  if (&src == this) return *this;
  // With an equal shape the storage stays, and so do pointers into it.
  if (src.dim_[0] != dim_[0] || src.dim_[1] != dim_[1]) Reallocate(src.dim_[0], src.dim_[1]);
  Initialize(src.p_, src.dim_[0], src.dim_[1], src.ld_, 'N', 1.0);
  return *this;
}

MatrixDD::~MatrixDD() { delete[] p_; }

MatrixDD& MatrixDD::KroneckerProduct(const MatrixD& A, const MatrixD& B) {
  // Either operand may be this matrix, whose storage a reshape frees: read
  // both from compact copies.
  const MatrixDD a(A, 'N'), b(B, 'N');
  const int ar = a.dim_[0], ac = a.dim_[1], br = b.dim_[0], bc = b.dim_[1];
  if (dim_[0] != br * ar || dim_[1] != bc * ac) Reallocate(br * ar, bc * ac);
  // Each element of B scales a whole copy of A. With 2x2 operands, B(1,0) * A(0,1) lands in row
  // 1*2+0 = 2, column 0*2+1 = 1.
  for (int i = 0; i < bc; ++i)
    for (int j = 0; j < ac; ++j)
      for (int k = 0; k < br; ++k)
        for (int l = 0; l < ar; ++l) p_[(k * ar + l) + (i * ac + j) * ld_] = b.p_[k + i * br] * a.p_[l + j * ar];
  return *this;
}
