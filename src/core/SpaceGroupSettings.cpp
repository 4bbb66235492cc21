// "spgra.dat": the tabulated settings with their operators.
#include <cstdio>
#include <cstring>

#include "base/TextRead.h"
#include "core/SpaceGroupTableFile.h"

namespace spgtable {

namespace {

const char kFile[] = "spgra.dat";

// The operator followed by its product with the inversion: the first fifteen
// column-major values negated, the last one kept at 1.
Matrix4D* Inverted(const Matrix4D& W) {
  Matrix4D* inv = new Matrix4D(W.m);
  for (int i = 0; i < 15; ++i) inv->m[i] = -W.m[i];
  inv->m[15] = 1;
  return inv;
}

// Reads the k operator lines of one record into S; false when the file ends
// first (a cut table would otherwise give settings of zero matrices).
bool ReadOperators(FILE* f, int k, bool centro, _SpaceGroup& S) {
  char line[80];
  for (int i = 0; i < k; ++i) {
    get_line(line, sizeof line, f);
    if (std::feof(f) && line[0] == '\0') return false;
    Matrix4D* W = new Matrix4D;
    ReadTriplet(line, *W);
    S.symOp_.add(W);
    if (centro) S.symOp_.add(Inverted(*W));
  }
  return true;
}

}  // namespace

bool ReadSettings() {
  FILE* f = Open(kFile, false);
  if (f == nullptr) return false;
  char line[80];
  Header h;  // a header that does not parse keeps the previous values
  get_line(line, sizeof line, f);
  while (!std::feof(f)) {
    h.Parse(line);
    // A group number outside the table would index outside it.
    if (h.number < 1 || h.number > 230) {
      std::fclose(f);
      ReportBroken(kFile);
      return false;
    }
    _SpaceGroup* S = new _SpaceGroup;
    spaceGroup[h.number - 1].add(S);
    h.Name(S->name_, sizeof S->name_);
    get_line(line, sizeof line, f);  // the comment line after the header
    if (!ReadOperators(f, h.count, h.centro != 0, *S)) {
      std::fclose(f);
      ReportBroken(kFile);
      return false;
    }
    S->centro_ = static_cast<char>(h.centro);
    CheckLatticeType(S->symOp_, S->latticeType_, S->name_[0], h.setting);
    get_line(line, sizeof line, f);
  }
  std::fclose(f);
  return true;
}

}  // namespace spgtable
