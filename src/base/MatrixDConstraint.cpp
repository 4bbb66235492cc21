// Reduction of parameters against invariance under symmetry operators:
// components that an operator would change are eliminated column by column
// (or vector by vector), leaving the free combinations.
#include "base/Cblas.h"

#include <cmath>

#include "base/MatrixD.h"

namespace {

const double kSmall = 1e-6;

}  // namespace

void MatrixD::CheckConstraint(MatrixD& C, const MatrixD& W) {
  const int rows = C.dim_[0], cols = C.dim_[1];
  // R = det(W) W^T C - C: what each column of C fails the condition by.
  MatrixDD R(C, 'N');
  R.MgMM(W, C, 'T', 'N', 1.0, 0.0);
  const double D = W.Determinant();
  for (int j = 0; j < cols; ++j) {
    cblas_dscal(rows, D, &R(0, j), 1);
    cblas_daxpy(rows, -1.0, &C(0, j), 1, &R(0, j), 1);
  }
  for (int o = cols - 1; o >= 0; --o) {
    if (cblas_dnrm2(rows, &R(0, o), 1) < kSmall) continue;
    int pivot = -1;
    for (int i = rows - 2; i >= 0; --i) {
      if (std::fabs(R(i, o)) >= kSmall) {
        pivot = i;
        break;
      }
    }
    if (pivot < 0) continue;
    const double r = R(pivot, o);
    for (int j = rows - 2; j >= 0; --j) {
      if (std::fabs(C(pivot, j)) >= kSmall) cblas_daxpy(rows, -(C(pivot, j) / r), &R(0, o), 1, &C(0, j), 1);
    }
    for (int k = o - 1; k >= 0; --k) {
      if (std::fabs(R(pivot, k)) >= kSmall) cblas_daxpy(rows, -(R(pivot, k) / r), &R(0, o), 1, &R(0, k), 1);
    }
  }
}

void MatrixD::CheckConstraint(ObjVector<VectorD>& V, const MatrixD& A, const MatrixD& B) {
  const int n = A.dim_[0], nn = n * n;
  KORVANE_ASSERT(V.size() >= static_cast<std::size_t>(nn));
  for (int l = 0; l < nn; ++l) KORVANE_ASSERT(V[l]->Dim() == nn);

  ObjVector<VectorXD> L, M;
  for (int p = 0; p < nn; ++p) {
    L.add(new VectorXD(nn));
    M.add(new VectorXD(nn));
  }
  // L = V transformed by A within each group, M = L transformed by B^T across
  // the groups.
  for (int b = 0; b < n; ++b)
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) cblas_daxpy(nn, A(i, j), V[b * n + j]->Data(), 1, L[b * n + i]->Data(), 1);
  for (int c = 0; c < n; ++c)
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) cblas_daxpy(nn, B(j, c), L[j * n + i]->Data(), 1, M[c * n + i]->Data(), 1);
  // L = M - V: the change that the operators make.
  for (int p = nn - 1; p >= 0; --p) {
    L[p]->Init(M[p]->Data(), nn);
    cblas_daxpy(nn, -1.0, V[p]->Data(), 1, L[p]->Data(), 1);
  }
  for (int p = nn - 1; p >= 0; --p) {
    VectorXD& lp = *L[p];
    if (cblas_dnrm2(nn, lp.Data(), 1) < kSmall) continue;
    int k = -1;
    for (int q = nn - 1; q >= 0; --q) {
      if (std::fabs(lp[q]) >= kSmall) {
        k = q;
        break;
      }
    }
    if (k < 0) continue;
    for (int l = nn - 1; l >= 0; --l) {
      VectorD& vl = *V[l];
      if (std::fabs(vl[k]) >= kSmall) cblas_daxpy(nn, -(vl[k] / lp[k]), lp.Data(), 1, vl.Data(), 1);
    }
    for (int m = p - 1; m >= 0; --m) {
      VectorXD& lm = *L[m];
      if (std::fabs(lm[k]) >= kSmall) cblas_daxpy(nn, -(lm[k] / lp[k]), lp.Data(), 1, lm.Data(), 1);
    }
  }
}
