// The orthorhombic settings ba-c, cab, -cba, bca and a-cb of the groups 16 to
// 74, derived from the tabulated abc setting by the axis permutations.
#include "base/VectorD.h"
#include "core/SpaceGroupTableFile.h"
#include "core/UnitCell.h"

namespace spgtable {

namespace {

// Groups 48, 50, 59, 68 and 70 have two origin choices.
int OriginChoices(int n) { return (n == 48 || n == 50 || n == 59 || n == 68 || n == 70) ? 2 : 1; }

// A new setting: src's operators W as P^T W P, translations reduced.
_SpaceGroup* Permuted(const _SpaceGroup& src, const Matrix4D& P, const Matrix4D& Pt, const char* name) {
  _SpaceGroup* S = new _SpaceGroup;
  S->centro_ = src.centro_;
  S->latticeType_ = src.latticeType_;
  std::snprintf(S->name_, sizeof S->name_, "%s", name);
  for (std::size_t i = 0; i < src.symOp_.size(); ++i) {
    Matrix4D* W = new Matrix4D(src.symOp_[i]->Data());
    W->Mult(Pt.m);
    W->MultR(P.m);
    VectorD::Fractionalize(W->m + 12, 3);
    S->symOp_.add(W);
  }
  return S;
}

}  // namespace

bool DeriveOrthorhombic(const char spelled[59][5][24]) {
  for (int n = 16; n <= 74; ++n) {
    ObjVector<_SpaceGroup>& list = spaceGroup[n - 1];
    const int nOrig = OriginChoices(n);
    // The derivation reads positions 1..nOrig; a table without them is broken.
    if (list.size() < static_cast<std::size_t>(nOrig)) {
      ReportBroken("spgra.dat");
      return false;
    }
    for (int c = 2; c <= 6; ++c) {
      Matrix4D P;
      P.Initialize(UnitCell::Po[c - 2]);
      Matrix4D Pt;
      Pt.Initialize(P.m, 4, 4, 4, 'T', 1.0);
      for (int k = 0; k < nOrig; ++k) list.add(Permuted(*list[k], P, Pt, spelled[n - 16][c - 2]));
    }
  }
  return true;
}

}  // namespace spgtable
