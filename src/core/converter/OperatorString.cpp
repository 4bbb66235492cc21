// Point-operation records and the operator text of one table token.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "base/StrToken.h"
#include "core/MagneticTable.h"

namespace {

const char* const kXYZQ[4] = {"x", "y", "z", "q"};
const char* const kXYZ[4] = {"x", "y", "z", ""};

// The rotation text starts at this column of a record line.
const std::size_t kRotationColumn = 9;

// The parts of a token split at '(', '|' and ')', copied out of the token so
// that they can be parsed (the parser lower-cases and cuts its text).
std::vector<std::string> TokenParts(char* token) {
  std::vector<std::string> parts;
  StrToken tok(token, "(|)");
  for (char* p = tok.nextToken(); p != nullptr; p = tok.nextToken()) parts.emplace_back(p);
  return parts;
}

const Wyckoff* FindRecord(const ObjVector<Wyckoff>& records, const std::string& label) {
  for (std::size_t i = 0; i < records.size(); ++i)
    if (label == records[i]->siteSymmetry_) return records[i];
  return nullptr;
}

}  // namespace

Wyckoff* ReadPointOperation(const std::string& line) {
  std::size_t b = 0;
  while (b < line.size() && std::isspace(static_cast<unsigned char>(line[b]))) ++b;
  std::size_t e = b;
  while (e < line.size() && !std::isspace(static_cast<unsigned char>(line[e]))) ++e;
  const std::string label = line.substr(b, e - b);
  if (label.empty() || label.size() >= sizeof(Wyckoff::siteSymmetry_) || line.size() <= kRotationColumn)
    return nullptr;
  std::string rotation = line.substr(kRotationColumn);
  Wyckoff* w = new Wyckoff;
  if (!w->position_.SetFromString(&rotation[0], kXYZQ, 3, false)) {
    delete w;
    return nullptr;
  }
  std::memcpy(w->siteSymmetry_, label.c_str(), label.size() + 1);
  return w;
}

bool getOperatorString(char* token, const ObjVector<Wyckoff>& records, std::string& out) {
  out.clear();
  std::vector<std::string> parts = TokenParts(token);
  if (parts.size() < 2) return false;
  const Wyckoff* record = FindRecord(records, parts[0]);
  if (record == nullptr) return false;
  // The translation alone leaves the rotation part zero; adding the record's
  // values puts its rotation beside the translation.
  Matrix4D W;
  if (!W.SetFromString(&parts[1][0], kXYZQ, 3, false)) return false;
  for (int k = 0; k < 16; ++k) W.m[k] += record->position_.m[k];
  W.Convert2String(3, out, kXYZ, ",", 1.0);
  out += (parts.size() > 2 && parts[2][0] == '\'') ? ",-1" : ",+1";
  return true;
}
