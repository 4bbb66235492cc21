// Views over column-major matrices: initialisation, comparison, LU-based
// determinant and inverse, products and the augmented-operator products.
#include "base/MatrixD.h"

#include "base/Cblas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "LapackDecl.h"

MatrixD::MatrixD(double* p, int rows, int cols, int ld) {
  KORVANE_ASSERT(rows >= 0 && cols >= 0 && ld >= rows);
  SetView(p, rows, cols, ld);
}

MatrixD* MatrixD::Clone(unsigned) const { return new MatrixDD(*this, 'N'); }

bool MatrixD::Overlaps(const double* q, long n) const {
  if (dim_[0] <= 0 || dim_[1] <= 0 || n <= 0 || p_ == nullptr || q == nullptr) return false;
  const double* end = p_ + static_cast<long>(ld_) * (dim_[1] - 1) + dim_[0];
  std::less<const double*> before;
  return before(q, end) && before(p_, q + n);
}

bool MatrixD::Overlaps(const MatrixD& other) const {
  if (other.dim_[0] <= 0 || other.dim_[1] <= 0) return false;
  return Overlaps(other.p_, static_cast<long>(other.ld_) * (other.dim_[1] - 1) + other.dim_[0]);
}

std::vector<double> MatrixD::CompactCopy() const {
  std::vector<double> out(static_cast<std::size_t>(dim_[0]) * static_cast<std::size_t>(dim_[1]));
  for (int j = 0; j < dim_[1]; ++j)
    for (int i = 0; i < dim_[0]; ++i) out[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * dim_[0]] = p_[i + j * ld_];
  return out;
}

void MatrixD::Initialize() {
  for (int j = 0; j < dim_[1]; ++j)
    for (int i = 0; i < dim_[0]; ++i) p_[i + j * ld_] = (i == j) ? 1.0 : 0.0;
}

int MatrixD::Initialize(const double* src, int r, int c, int ldsrc, char mode, double scale) {
  if (mode != 'N' && mode != 'T' && mode != 'I') KORVANE_ASSERT_AT(0, "Initialize", "src/base/MatrixD", 267, "0");
  // A source that shares storage with the receiver (a transposed copy of the
  // matrix itself, say) is read from a snapshot, so no value is overwritten
  // before it is read.
  std::vector<double> snapshot;
  if (r > 0 && c > 0) {
    long extent = static_cast<long>(ldsrc) * (c - 1) + r;
    if (Overlaps(src, extent)) {
      snapshot.assign(src, src + extent);
      src = snapshot.data();
    }
  }
  if (mode == 'T') {
    const int rows = std::min(dim_[0], c), cols = std::min(dim_[1], r);
    for (int j = 0; j < cols; ++j)
      for (int i = 0; i < rows; ++i) p_[i + j * ld_] = scale * src[j + i * ldsrc];
    return 0;
  }
  const int rows = std::min(dim_[0], r), cols = std::min(dim_[1], c);
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < rows; ++i) p_[i + j * ld_] = scale * src[i + j * ldsrc];
  if (mode == 'N') return 0;
  int info = 0;
  Inverse(&info);
  return info;
}

bool MatrixD::IsEqualTo(const MatrixD& other) const {
  if (dim_[0] != other.dim_[0] || dim_[1] != other.dim_[1]) return false;
  for (int j = 0; j < dim_[1]; ++j)
    for (int i = 0; i < dim_[0]; ++i)
      if (!(std::fabs(p_[i + j * ld_] - other(i, j)) < eps)) return false;
  return true;
}

bool MatrixD::IsIdentityMatrix() const {
  for (int j = 0; j < dim_[1]; ++j)
    for (int i = 0; i < dim_[0]; ++i)
      if (!(std::fabs(p_[i + j * ld_] - (i == j ? 1.0 : 0.0)) < eps)) return false;
  return true;
}

double MatrixD::Determinant(int* info) const {
  const int m = dim_[0], n = dim_[1], k = std::min(m, n);
  if (info) *info = 0;
  if (k == 0) return 1.0;
  // A compact copy: the factorisation must not touch the matrix, and a view's
  // last column may end before a full leading dimension.
  std::vector<double> a = CompactCopy();
  std::vector<int> ipiv(static_cast<std::size_t>(m));
  int lda = m, result = 0;
  dgetrf_(&m, &n, a.data(), &lda, ipiv.data(), &result);
  if (info) *info = result;
  double det = 1.0;
  for (int i = 0; i < k; ++i) det *= a[static_cast<std::size_t>(i) * (lda + 1)];
  for (int i = 0; i < k; ++i)
    if (ipiv[i] != i + 1) det = -det;
  return det;
}

MatrixD& MatrixD::Inverse(int* info) {
  KORVANE_ASSERT_AT(dim_[0] == dim_[1], "Inverse", "src/base/MatrixD", 325, "dim_[0] == dim_[1]");
  const int n = dim_[0];
  if (info) *info = 0;
  if (n == 0) return *this;
  const int lwork = n + n % 2;
  std::vector<int> ipiv(static_cast<std::size_t>(lwork));
  std::vector<double> work(static_cast<std::size_t>(lwork));
  int result = 0;
  dgetrf_(&n, &n, p_, &ld_, ipiv.data(), &result);
  // An exactly singular matrix keeps its LU factors and says so through INFO;
  // the inversion would stop at the same zero pivot.
  if (result == 0) dgetri_(&n, p_, &ld_, ipiv.data(), work.data(), &lwork, &result);
  if (info) *info = result;
  return *this;
}

void MatrixD::Transpose() {
  const std::vector<double> old = CompactCopy();
  const int rows = dim_[0], cols = dim_[1];
  dim_[0] = cols;
  dim_[1] = rows;
  ld_ = cols;
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < rows; ++i) p_[j + i * ld_] = old[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * rows];
}

namespace {

CBLAS_TRANSPOSE Op(char flag) { return flag == 'T' ? CblasTrans : CblasNoTrans; }

}  // namespace

MatrixD& MatrixD::GeMM(const MatrixD& A, const MatrixD& B, char ta, char tb, double alpha, double beta) {
  const int M = ta == 'T' ? A.dim_[1] : A.dim_[0];
  const int K = ta == 'T' ? A.dim_[0] : A.dim_[1];
  const int N = tb == 'T' ? B.dim_[0] : B.dim_[1];
  const int KB = tb == 'T' ? B.dim_[1] : B.dim_[0];
  // The product must fit the receiver and op(B) must have K rows: anything
  // else would read or write past the matrices' storage.
  KORVANE_ASSERT(KB >= K && M <= dim_[0] && N <= dim_[1]);
  if (M == 0 || N == 0) return *this;
  if (K == 0) {
    for (int j = 0; j < N; ++j)
      for (int i = 0; i < M; ++i) p_[i + j * ld_] = beta == 0.0 ? 0.0 : beta * p_[i + j * ld_];
    return *this;
  }
  if (!Overlaps(A) && !Overlaps(B)) {
    cblas_dgemm(CblasColMajor, Op(ta), Op(tb), M, N, K, alpha, A.p_, A.ld_, B.p_, B.ld_, beta, p_, ld_);
    return *this;
  }
  // The receiver shares storage with an operand: form the product aside.
  std::vector<double> c(static_cast<std::size_t>(M) * N);
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < M; ++i) c[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * M] = p_[i + j * ld_];
  cblas_dgemm(CblasColMajor, Op(ta), Op(tb), M, N, K, alpha, A.p_, A.ld_, B.p_, B.ld_, beta, c.data(), M);
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < M; ++i) p_[i + j * ld_] = c[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * M];
  return *this;
}

MatrixD& MatrixD::GeMM(const double* A, const double* B, int M, int N, int K, char ta, char tb, double alpha,
                       double beta) {
  KORVANE_ASSERT(M >= 0 && N >= 0 && K >= 0 && M <= dim_[0] && N <= dim_[1]);
  if (M == 0 || N == 0 || K == 0) return *this;
  cblas_dgemm(CblasColMajor, Op(ta), Op(tb), M, N, K, alpha, A, K, B, N, beta, p_, ld_);
  return *this;
}

MatrixD& MatrixD::MgMM(const MatrixD& A, const MatrixD& B, char ta, char tb, double alpha, double beta) {
  // The operands are multiplied as affine maps (corners 1) from compact
  // copies, so the caller's matrices are never changed and may be the
  // receiver itself.
  MatrixDD a(A, 'N'), b(B, 'N');
  const double sa = a(a.dim_[0] - 1, a.dim_[1] - 1);
  const double sb = b(b.dim_[0] - 1, b.dim_[1] - 1);
  a(a.dim_[0] - 1, a.dim_[1] - 1) = 1.0;
  b(b.dim_[0] - 1, b.dim_[1] - 1) = 1.0;
  GeMM(a, b, ta, tb, alpha, beta);
  (*this)(A.dim_[0] - 1, B.dim_[1] - 1) = sa * sb;
  return *this;
}

MatrixD& MatrixD::MgMMi(const MatrixD& B, char ta, char tb, double alpha, double beta) {
  MatrixDD copy(*this, 'N');
  return MgMM(copy, B, ta, tb, alpha, beta);
}

MatrixD& MatrixD::MgTiWT(const MatrixD& Ti, const MatrixD& W, const MatrixD& T) {
  MatrixDD P(T, 'N');
  MatrixDD w(W, 'N');
  const double sign = w(w.dim_[0] - 1, w.dim_[1] - 1);
  w(w.dim_[0] - 1, dim_[1] - 1) = 1.0;
  P.GeMM(Ti, w, 'N', 'N', 1.0, 0.0);
  GeMM(P, T, 'N', 'N', 1.0, 0.0);
  (*this)(W.dim_[0] - 1, dim_[1] - 1) = sign;
  return *this;
}

void MatrixD::RemoveDuplicates(ObjVector<MatrixD>& list) {
  for (std::size_t i = list.size(); i-- > 1;) {
    for (std::size_t j = 0; j < i; ++j) {
      if (list[i]->IsEqualTo(*list[j])) {
        list.remove(i);
        break;
      }
    }
  }
}
