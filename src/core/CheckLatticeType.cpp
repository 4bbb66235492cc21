// The centring translations that a lattice letter adds to a list of operators.
#include "base/VectorD.h"
#include "core/SpaceGroup.h"

namespace {

struct Centring {
  char letter;
  int type;
  int blocks;
  double shift[3][3];
};

const Centring kCentrings[] = {
    {'A', 2, 1, {{0, 0.5, 0.5}}},
    {'B', 2, 1, {{0.5, 0, 0.5}}},
    {'C', 2, 1, {{0.5, 0.5, 0}}},
    {'I', 2, 1, {{0.5, 0.5, 0.5}}},
    {'F', 4, 3, {{0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}}},
    {'R', 3, 2, {{2.0 / 3, 1.0 / 3, 1.0 / 3}, {1.0 / 3, 2.0 / 3, 2.0 / 3}}},
};

// The centring of a lattice letter; none for P, for other characters and for
// R on rhombohedral axes (any setting but 1 and 7).
const Centring* CentringOf(char lattice, int setting) {
  if (lattice == 'R' && setting != 1 && setting != 7) return nullptr;
  for (const Centring& c : kCentrings)
    if (c.letter == lattice) return &c;
  return nullptr;
}

}  // namespace

void CheckLatticeType(ObjVector<MatrixD>& ops, int& type, char lattice, int setting) {
  type = 1;
  const std::size_t n = ops.size();
  const Centring* c = CentringOf(lattice, setting);
  if (c != nullptr) {
    type = c->type;
    for (int b = 0; b < c->blocks; ++b) {
      for (std::size_t i = 0; i < n; ++i) {
        Matrix4D* copy = new Matrix4D;
        copy->Initialize(ops[i]->Data(), 4, 4, ops[i]->Ld(), 'N', 1.0);
        for (int r = 0; r < 3; ++r) (*copy)(r, 3) += c->shift[b][r];
        ops.add(copy);
      }
    }
  }
  for (std::size_t i = 0; i < ops.size(); ++i) {
    MatrixD& W = *ops[i];
    double t[3] = {W(0, 3), W(1, 3), W(2, 3)};
    VectorD::Fractionalize(t, 3);
    for (int r = 0; r < 3; ++r) W(r, 3) = t[r];
  }
}
