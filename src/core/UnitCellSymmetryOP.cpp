// The cell's operators: finding the tabulated setting of a list of operators,
// and building the operators and rotations of the cell's setting.
#include <cstring>

#include "base/VectorD.h"
#include "core/SpaceGroup.h"
#include "core/UnitCell.h"

namespace {

void ReduceTranslation(MatrixD& M) { VectorD::Fractionalize(&M(0, 3), 3); }

// Appends each operator of L combined with each centring translation, one
// block of copies per translation, translations reduced into the cell.
void AppendCentredCopies(ObjVector<MatrixD>& L, const ObjVector<MatrixD>& centring) {
  const std::size_t m = L.size();
  for (std::size_t c = 0; c < centring.size(); ++c) {
    for (std::size_t j = 0; j < m; ++j) {
      Matrix4D* W = new Matrix4D;
      L.add(W);
      W->MgMM(*L[j], *centring[c], 'N', 'N', 1.0, 0.0);
      ReduceTranslation(*W);
    }
  }
}

// Every operator of L equals one of S, and both have as many.
bool SameOperators(const ObjVector<MatrixD>& L, const ObjVector<MatrixD>& S) {
  if (L.size() != S.size()) return false;
  for (std::size_t i = 0; i < L.size(); ++i) {
    bool found = false;
    for (std::size_t j = 0; j < S.size() && !found; ++j) found = L[i]->IsEqualTo(*S[j]);
    if (!found) return false;
  }
  return true;
}

}  // namespace

int UnitCell::setSpgFromSymmetryOP(ObjVector<MatrixD>& ops) {
  bravaisLatticeID_ = 0;
  const MatrixD& T = transform_;
  MatrixDD Ti(T, 'I');
  MatrixD::RemoveDuplicates(ops);

  ObjVector<MatrixD> A, B;
  SearchCentering(T, Ti, A);
  SearchCentering(Ti, T, B);

  // The given operators in the tabulated setting, with the centring
  // translations that the change of setting brings.
  ObjVector<MatrixD> L;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    KORVANE_ASSERT(ops[i]->Dim(0) == 4 && ops[i]->Dim(1) == 4);
    Matrix4D* W = new Matrix4D;
    L.add(W);
    W->MgTiWT(T, *ops[i], Ti);
    ReduceTranslation(*W);
  }
  AppendCentredCopies(L, B);
  MatrixD::RemoveDuplicates(L);

  // Ordinary settings, or the magnetic ones for a magnetic cell.
  const bool magnetic = (flags_ & 0x20) != 0;
  for (int n = 1; n <= 230; ++n) {
    const ObjVector<_SpaceGroup>& list = spaceGroup[n - 1];
    const std::size_t ordinary = nSpgSetting[n - 1] < list.size() ? nSpgSetting[n - 1] : list.size();
    const std::size_t first = magnetic ? ordinary : 0;
    const std::size_t last = magnetic ? list.size() : ordinary;
    for (std::size_t k = first; k < last; ++k) {
      const _SpaceGroup* S = list[k];
      if (!SameOperators(L, S->symOp_)) continue;
      CopyName(S->name_);
      spgNumber_ = n;
      spgSetting_ = static_cast<int>(k) + 1;
      bravaisLatticeID_ = LatticeSystemOf(n);
      cellCentring_ = A;
      tableCentring_ = B;
      return n;
    }
  }

  // No tabulated setting: the cell keeps the operators as given.
  CopyName("Custom");
  if (magnetic && spgNumber_ >= 1 && spgNumber_ <= 230 && nSpgSetting[spgNumber_ - 1] >= spgSetting_)
    spgSetting_ = nSpgSetting[spgNumber_ - 1] + 1;
  if (&symOp_ != &ops) symOp_ = ops;
  return 0;
}

bool UnitCell::createSymmetryOP() {
  std::size_t m;
  if (bravaisLatticeID_ == 0) {
    // Operators without a tabulated setting: used as they are, every one of
    // them counted (no centring blocks).
    latticeType_ = 1;
    centro_ = 0;
    m = symOp_.size();
  } else {
    const _SpaceGroup* S =
        bravaisLatticeID_ < 0 ? TabulatedSetting(1, 1) : TabulatedSetting(spgNumber_, spgSetting_);
    if (S == nullptr) return false;  // refused: the cell stays as it was
    latticeType_ = S->latticeType_;
    centro_ = S->centro_;
    flags_ = S->flags_;
    m = S->symOp_.size();

    const MatrixD& T = transform_;
    MatrixDD Ti(T, 'I');
    ObjVector<MatrixD> ops;
    for (std::size_t i = 0; i < m; ++i) {
      Matrix4D* W = new Matrix4D;
      ops.add(W);
      W->MgTiWT(Ti, *S->symOp_[i], T);
      ReduceTranslation(*W);
    }
    AppendCentredCopies(ops, cellCentring_);
    MatrixD::RemoveDuplicates(ops);
    symOp_ = ops;
  }

  // The distinct rotations of the first (primitive) block, transposed: they
  // carry reflection indices.
  rotations_.clear();
  const std::size_t blocks = latticeType_ > 0 ? static_cast<std::size_t>(latticeType_) : 1;
  std::size_t count = m / blocks;
  if (count > symOp_.size()) count = symOp_.size();
  for (std::size_t l = 0; l < count; ++l) {
    Matrix3D R(*symOp_[l], 'T');
    bool known = false;
    for (std::size_t k = 0; k < rotations_.size() && !known; ++k) known = rotations_[k]->IsEqualTo(R);
    if (!known) rotations_.add(new MatrixDD(R, 'N'));
  }
  return true;
}
