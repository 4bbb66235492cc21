// The centring search: the pure translations that a change of cell brings.
#include <algorithm>
#include <cmath>

#include "base/VectorD.h"
#include "core/UnitCell.h"

namespace {

// Bound of the search per axis. A change of setting has small integer or
// fractional elements; a transformation whose image of the unit cube spans
// more cells than this is not a crystallographic one, and the search must
// stay bounded whatever it is given.
const int kMaxSearch = 64;

// The integer range of row i of A over the corners of the unit cube.
void RowBounds(const MatrixD& A, int i, int& lo, int& hi) {
  const double a0 = A(i, 0), a1 = A(i, 1), a2 = A(i, 2);
  const double corners[8] = {0, a0, a1, a2, a0 + a1, a1 + a2, a0 + a2, a0 + a1 + a2};
  double mn = corners[0], mx = corners[0];
  for (double c : corners) {
    mn = std::min(mn, c);
    mx = std::max(mx, c);
  }
  // NaN elements leave the range at 0 (std::min/max keep the first value).
  mn = std::floor(mn);
  mx = std::ceil(mx);
  lo = static_cast<int>(std::max(mn, static_cast<double>(-kMaxSearch)));
  hi = static_cast<int>(std::min(mx, static_cast<double>(kMaxSearch)));
}

}  // namespace

void UnitCell::SearchCentering(const MatrixD& A, const MatrixD& B, ObjVector<MatrixD>& out) {
  out.clear();
  int lo[3], hi[3];
  for (int i = 0; i < 3; ++i) RowBounds(A, i, lo[i], hi[i]);
  Matrix4D M, C;
  for (int u = lo[0]; u <= hi[0]; ++u) {
    for (int v = lo[1]; v <= hi[1]; ++v) {
      for (int w = lo[2]; w <= hi[2]; ++w) {
        if (u == 0 && v == 0 && w == 0) continue;
        M.Initialize();
        M(0, 3) = u;
        M(1, 3) = v;
        M(2, 3) = w;
        C.MgTiWT(B, M, A);
        VectorD::Fractionalize(&C(0, 3), 3);
        const double norm = std::sqrt(C(0, 3) * C(0, 3) + C(1, 3) * C(1, 3) + C(2, 3) * C(2, 3));
        if (!(norm >= 1e-6)) continue;
        bool known = false;
        for (std::size_t k = 0; k < out.size() && !known; ++k) known = out[k]->IsEqualTo(C);
        if (!known) out.add(new MatrixDD(C, 'N'));
      }
    }
  }
}

void UnitCell::SearchCentering(const MatrixD& A, ObjVector<MatrixD>& out1, ObjVector<MatrixD>& out2) {
  MatrixDD Ai(A, 'I');
  SearchCentering(A, Ai, out1);
  SearchCentering(Ai, A, out2);
}
