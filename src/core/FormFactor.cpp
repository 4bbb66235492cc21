// Form-factor coefficients of the elements from the table "asfdc".
//
// The table is a sequence of four-line records:
//   1. name  value  atomic-number
//   2. a1 a2 a3 a4 c b1 b2 b3 b4 bc         (four Gaussians, neutron length)
//   3. a1 a2 a3 a4 a5 c b1 b2 b3 b4 b5      (five Gaussians; may be empty)
//   4. not read
// The five-Gaussian set, where a record has one, replaces the four-Gaussian
// set; bc always comes from line 2.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/IO.h"
#include "base/TablePath.h"
#include "base/TextRead.h"
#include "core/Element.h"

namespace {

const int kLineSize = 120;
const size_t kNameLength = 5;  // printed names are at most five characters

struct Record {
  bool complete;  // line 1 gave name, value and atomic number
  char name[kLineSize];
  double value;
  int atomicNumber;
  double four[10];  // line 2 as written
  double five[11];  // line 3 as written
  int fiveCount;    // numbers read from line 3
};

bool AtTableEnd(FILE* f) { return std::feof(f) || std::ferror(f); }

// Reads the next record; false at the end of the table. A record whose first
// line lacks name, value or atomic number is read but never applies.
bool ReadRecord(FILE* f, Record& r) {
  char line[4][kLineSize];
  get_line(line[0], kLineSize, f);
  if (line[0][0] == '\0' && AtTableEnd(f)) return false;
  for (int i = 1; i < 4; ++i) get_line(line[i], kLineSize, f);

  r.complete = std::sscanf(line[0], "%119s %lf %d", r.name, &r.value, &r.atomicNumber) == 3;
  // Missing numbers count as 0, never as whatever a previous record left.
  std::memset(r.four, 0, sizeof r.four);
  std::memset(r.five, 0, sizeof r.five);
  double* a = r.four;
  std::sscanf(line[1], "%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &a[0], &a[1], &a[2], &a[3],
              &a[4], &a[5], &a[6], &a[7], &a[8], &a[9]);
  double* b = r.five;
  r.fiveCount = std::sscanf(line[2], "%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &b[0],
                            &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &b[8], &b[9],
                            &b[10]);
  if (r.fiveCount < 0) r.fiveCount = 0;  // EOF from an empty line
  return true;
}

// The record's key: the first two characters of its name, or only the first
// when the second is no letter (so "O1-" has the key "O", "Fe2+" the key "Fe").
std::string RecordKey(const char* name) {
  std::string key(name, std::min<size_t>(2, std::strlen(name)));
  if (key.size() == 2 && !std::isalpha(static_cast<unsigned char>(key[1]))) key.resize(1);
  return key;
}

void CopyName(char* to, const char* from) {
  std::snprintf(to, kNameLength + 1, "%.5s", from);
}

}  // namespace

int Element::SetFormFactor(FILE* table) {
  a1_ = b1_ = a2_ = b2_ = a3_ = b3_ = a4_ = b4_ = a5_ = b5_ = c_ = bc_ = 0.0;
  char printed[kNameLength + 1];
  CopyName(printed, symbol_);

  int result = 0;
  std::rewind(table);
  Record r;
  while (ReadRecord(table, r)) {
    if (!r.complete || r.atomicNumber != atomicNumber_) continue;
    if (std::strstr(symbol_, RecordKey(r.name).c_str()) == nullptr) continue;

    recordValue_ = r.value;
    CopyName(printed, r.name);
    const double* f = r.four;
    a1_ = f[0]; a2_ = f[1]; a3_ = f[2]; a4_ = f[3]; c_ = f[4];
    b1_ = f[5]; b2_ = f[6]; b3_ = f[7]; b4_ = f[8]; bc_ = f[9];
    a5_ = b5_ = 0.0;
    // Ten or eleven numbers make a five-Gaussian set; a shorter line leaves
    // the four-Gaussian set whole. A set without b5 takes b5 = 0.
    if (r.fiveCount >= 10) {
      const double* v = r.five;
      a1_ = v[0]; a2_ = v[1]; a3_ = v[2]; a4_ = v[3]; a5_ = v[4]; c_ = v[5];
      b1_ = v[6]; b2_ = v[7]; b3_ = v[8]; b4_ = v[9]; b5_ = v[10];
    }
    if (std::strcmp(r.name, symbol_) == 0) break;  // the element itself ends the search
    result = 1;
  }

  IO::Printf("%4s:%10.6f %10.6f %10.6f %10.6f %10.6f %10.6f\n", printed, a1_, a2_, a3_, a4_,
             a5_, c_);
  IO::Printf("%4s %10.6f %10.6f %10.6f %10.6f %10.6f %10.6f\n", " ", b1_, b2_, b3_, b4_, b5_,
             bc_);
  return result;
}

int Element::GetFormFactor(ObjVector<Element>& elements) {
  const std::string path = IO::TablePath("asfdc");
  FILE* table = std::fopen(path.c_str(), "r");
  if (table == nullptr) {
    IO::PrintError("Failed to open (%s).\n", "asfdc");
    IO::PrintTableSearch("asfdc");
    return -static_cast<int>(elements.size());
  }
  IO::Printf("%8s %-10s %-10s %-10s %-10s %-10s %-10s\n", " ", "a1", "a2", "a3", "a4", "a5", "c");
  IO::Printf("%8s %-10s %-10s %-10s %-10s %-10s %-10s\n", " ", "b1", "b2", "b3", "b4", "b5", "bc");
  for (size_t i = 0; i < elements.size(); ++i) elements[i]->SetFormFactor(table);
  IO::Printf("\n");
  std::fclose(table);
  return 0;
}
