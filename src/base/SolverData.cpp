// LAPACK workspaces and the solvers that use them.
#include <algorithm>
#include <cmath>
#include <vector>

#include "LapackDecl.h"
#include "base/MatrixD.h"

// Sizes the pivot array to what dgetrf writes, one entry per step of the elimination: three for a
// 5 by 3 matrix. GeTRS needs this done first.
void SolverData::CreateForGeTRS(const MatrixD& A) {
  ipiv_.resize(static_cast<std::size_t>(std::min(A.Dim(0), A.Dim(1))), 0);
}

// Asks dgesdd for its best workspace and allocates it. It overwrites lwork_, work_ and iwork_,
// which CreateForSYEVR sets too, so prepare again when switching drivers.
void SolverData::CreateForGeSDD(char jobz, MatrixD& A, double* s, MatrixD& U, MatrixD& VT) {
  const int m = A.Dim(0), n = A.Dim(1);
  int lda = A.Ld(), ldu = U.Ld(), ldvt = VT.Ld();
  double query = 0.0;
  int iquery = 0;
  lwork_ = -1;
  // With lwork_ at -1 dgesdd only writes the optimal length into query; the last argument is the
  // hidden Fortran length of jobz.
  dgesdd_(&jobz, &m, &n, A.Data(), &lda, s, U.Data(), &ldu, VT.Data(), &ldvt, &query, &lwork_, &iquery, &info_, 1);
  lwork_ = static_cast<int>(std::floor(query + 0.5));
  work_.resize(static_cast<std::size_t>(std::max(lwork_, 0)));
  iwork_.resize(static_cast<std::size_t>(std::max(lwork_, 0)));
}

void SolverData::CreateForSYEVR(MatrixD& A) {
  const int n = A.Dim(0), cols = A.Dim(1);
  int lda = A.Ld();
  lwork_ = -1;
  liwork_ = -1;
  // The driver's minimum lengths; at least one entry, which the query writes.
  isuppz_.resize(static_cast<std::size_t>(std::max(2 * cols, 1)));
  work_.resize(static_cast<std::size_t>(std::max(26 * cols, 1)));
  iwork_.resize(static_cast<std::size_t>(std::max(10 * cols, 1)));
  // Stand as outputs for the query only; z has lda rows because lda is also passed as its leading
  // dimension.
  std::vector<double> w(static_cast<std::size_t>(std::max(n, 1)));
  std::vector<double> z(static_cast<std::size_t>(std::max(lda, 1)) * static_cast<std::size_t>(std::max(n, 1)));
  const double vl = 0.0, vu = 0.0, abstol = 1e-6;
  const int il = 0, iu = 0;
  int found = 0, info = 0;
  dsyevr_("V", "A", "U", &n, A.Data(), &lda, &vl, &vu, &il, &iu, &abstol, &found, w.data(), z.data(), &lda,
          isuppz_.data(), work_.data(), &lwork_, iwork_.data(), &liwork_, &info, 1, 1, 1);
  // Both answers arrive in the first entries of the arrays, so read them before resizing.
  lwork_ = static_cast<int>(std::floor(work_[0] + 0.5));
  liwork_ = iwork_[0];
  work_.resize(static_cast<std::size_t>(std::max(lwork_, 1)));
  iwork_.resize(static_cast<std::size_t>(std::max(liwork_, 1)));
}

// Solves in place: this matrix becomes its LU factors and B the solution, so a second call needs
// the original matrix again.
int MatrixD::GeTRS(MatrixD& B, SolverData& sd, char trans) {
  const int n = dim_[0], nrhs = B.dim_[1];
  // The solve reads n pivots and n rows of B: a smaller workspace or
  // right-hand side would be read or written past its end.
  KORVANE_ASSERT(dim_[0] == dim_[1]);
  KORVANE_ASSERT(sd.ipiv_.size() >= static_cast<std::size_t>(n));
  KORVANE_ASSERT(B.dim_[0] >= n);
  sd.info_ = 0;
  if (n == 0 || nrhs == 0) return 0;
  int factor_info = 0, solve_info = 0;
  dgetrf_(&n, &n, p_, &ld_, sd.ipiv_.data(), &factor_info);
  dgetrs_(&trans, &n, &nrhs, p_, &ld_, sd.ipiv_.data(), B.p_, &B.ld_, &solve_info, 1);
  // A positive factor_info marks an exactly zero pivot, which dgetrs does not report.
  sd.info_ = factor_info;
  return solve_info != 0 ? solve_info : factor_info;
}

// Writes eigenvalues to w in ascending order and eigenvectors to Z's columns, destroying this
// matrix's upper triangle.
MatrixD& MatrixD::SYEVR(double abstol, double* w, MatrixD& Z, SolverData& sd) {
  const int n = dim_[0];
  KORVANE_ASSERT(dim_[0] == dim_[1]);
  KORVANE_ASSERT(Z.dim_[0] >= n && Z.dim_[1] >= n);
  // Catches a workspace prepared for a smaller matrix: 10 columns give 20 entries, while n = 12
  // needs 24.
  KORVANE_ASSERT(sd.isuppz_.size() >= static_cast<std::size_t>(2 * n));
  KORVANE_ASSERT(sd.lwork_ >= 1 && sd.work_.size() >= static_cast<std::size_t>(sd.lwork_));
  KORVANE_ASSERT(sd.liwork_ >= 1 && sd.iwork_.size() >= static_cast<std::size_t>(sd.liwork_));
  sd.info_ = 0;
  if (n == 0) return *this;
  const double vl = 0.0, vu = 0.0;
  const int il = 0, iu = 0;
  int found = 0;
  dsyevr_("V", "A", "U", &n, p_, &ld_, &vl, &vu, &il, &iu, &abstol, &found, w, Z.p_, &Z.ld_, sd.isuppz_.data(),
          sd.work_.data(), &sd.lwork_, sd.iwork_.data(), &sd.liwork_, &sd.info_, 1, 1, 1);
  return *this;
}
