// "mspgr.dat": the magnetic space groups in their BNS settings.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/StrToken.h"
#include "base/TextRead.h"
#include "core/SpaceGroupTableFile.h"

namespace {

const char kFile[] = "mspgr.dat";
const int kLine = 120;

// "BNS: n.s symbol OG: og-number og-symbol". Returns the group number n, or 0
// when the line names none.
int ReadTitle(const char* line, _SpaceGroup& S) {
  char label[16] = {}, bns[16] = {}, symbol[16] = {}, label2[16] = {}, og[15] = {}, ogSymbol[15] = {};
  std::sscanf(line, "%15s%15s%15s%15s%14s%14s", label, bns, symbol, label2, og, ogSymbol);
  int n = 0;
  std::sscanf(bns, "%d.%d", &n, &S.magSerial_);
  std::snprintf(S.name_, sizeof S.name_, "%s", symbol);
  std::snprintf(S.ogName_, sizeof S.ogName_, "%s %s", og, ogSymbol);
  S.flags_ = _SpaceGroup::kMagnetic;
  return n;
}

// "OG->BNS: P;p": the new axes in a, b, c and the origin shift. ogToBns_
// takes the transpose of the axes part (its columns are the new axes) and
// the shift as its fourth column.
void ReadTransformation(char* text, _SpaceGroup& S) {
  static const char* const kNames[4] = {"a", "b", "c", "q"};
  Matrix4D M;
  (void)M.SetFromString(text, kNames, 3, false);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) S.ogToBns_(i, j) = M(j, i);
  for (int i = 0; i < 4; ++i) S.ogToBns_(i, 3) = M(i, 3);
}

// Operators "x,y,z,+1" (the fourth part is the time-reversal sign), one per
// token of text.
void ReadOperators(char* text, const char* delims, _SpaceGroup& S) {
  static const char* const kNames[4] = {"x", "y", "z", ""};
  StrToken tok(text, delims);
  for (char* t = tok.nextToken(); t != nullptr; t = tok.nextToken()) {
    Matrix4D* W = new Matrix4D;
    (void)W->SetFromString(t, kNames, 4, false);
    S.symOp_.add(W);
  }
}

// "4e x,y,z 1": multiplicity and letter, representative, site symmetry.
void ReadPosition(const char* line, _SpaceGroup& S) {
  Wyckoff* w = new Wyckoff;
  char position[24] = {};
  std::sscanf(line, "%d%c %23s %14s", &w->multiplicity_, &w->letter_, position, w->siteSymmetry_);
  if (position[0] != '\0') spgtable::ReadTriplet(position, w->position_);
  S.wyckoff_.add(w);
}

// One record from its "BNS: " line; leaves in line the line that ended it.
// False when the record names a group outside the table.
bool ReadRecord(FILE* f, char* line) {
  _SpaceGroup* S = new _SpaceGroup;
  const int n = ReadTitle(line, *S);
  if (n < 1 || n > 230) {
    delete S;
    return false;
  }
  spaceGroup[n - 1].add(S);
  get_line(line, kLine, f);
  if (char* p = std::strstr(line, "OG->BNS:")) {
    ReadTransformation(std::strchr(p, ':') + 1, *S);
    get_line(line, kLine, f);
  }
  if (std::strstr(line, "Operators") != nullptr) {
    if (char* colon = std::strchr(line, ':')) ReadOperators(colon + 1, "; ", *S);
    get_line(line, kLine, f);
    while (line[0] == '\t') {
      ReadOperators(line, "\t; ", *S);
      get_line(line, kLine, f);
    }
  }
  // The current line is the first position, whatever it holds; positions go
  // on while lines begin with a digit.
  if (!(std::feof(f) && line[0] == '\0')) {
    ReadPosition(line, *S);
    for (get_line(line, kLine, f); std::isdigit(static_cast<unsigned char>(line[0])); get_line(line, kLine, f))
      ReadPosition(line, *S);
  }
  CheckLatticeType(S->symOp_, S->latticeType_, S->name_[0], 1);
  return true;
}

}  // namespace

bool _SpaceGroup::ReadMagneticData() {
  FILE* f = spgtable::Open(kFile, false);
  if (f == nullptr) return false;
  char line[kLine];
  get_line(line, kLine, f);
  while (!std::feof(f)) {
    if (std::strstr(line, "BNS: ") != nullptr && !ReadRecord(f, line)) {
      std::fclose(f);
      spgtable::ReportBroken(kFile);
      return false;
    }
    // After a record its closing line, else the passed-over line, is dropped.
    get_line(line, kLine, f);
  }
  std::fclose(f);
  return true;
}
