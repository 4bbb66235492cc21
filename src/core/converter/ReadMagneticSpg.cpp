// The conversion of the magnetic space-group tables into the layout of
// "mspgr.dat". The output is built in memory and written only when both
// tables were read through, so a broken input never costs an earlier output.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/IO.h"
#include "base/ReplacingFile.h"
#include "base/TextRead.h"
#include "core/MagneticTable.h"

namespace {

const char kTable[] = "magnetic_table_bns.txt";
const char kSites[] = "wp_mag_site_symmetries.txt";
const char kOutput[] = "magnetic_table_bns.dat";

// What the reader of "mspgr.dat" holds: the characters of a line, of a
// representative position, of a site-symmetry symbol, of the BNS number and
// symbol and of the OG number and symbol.
const std::size_t kLoaderLine = 119;
const std::size_t kPosition = 23;
const std::size_t kSymmetry = 14;
const std::size_t kBns = 15;
const std::size_t kOg = 14;

// The point operations the table lists before its groups.
const int kNonHexagonal = 48;
const int kHexagonal = 24;

bool Contains(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

std::vector<std::string> Split(const std::string& s, const char* delims) {
  std::vector<std::string> words;
  std::size_t b = s.find_first_not_of(delims);
  while (b != std::string::npos) {
    const std::size_t e = s.find_first_of(delims, b);
    words.push_back(s.substr(b, e == std::string::npos ? std::string::npos : e - b));
    b = e == std::string::npos ? e : s.find_first_not_of(delims, e);
  }
  return words;
}

std::string FirstWord(const std::string& s) {
  const std::vector<std::string> w = Split(s, " \t");
  return w.empty() ? std::string() : w[0];
}

bool StartsWithDigit(const std::string& s) { return !s.empty() && std::isdigit(static_cast<unsigned char>(s[0])); }

// One input table read line by line, whole lines, counting them for messages.
class TableInput {
 public:
  TableInput(const std::string& folder, const char* name)
      : name_(name), f_(std::fopen((folder + name).c_str(), "r")) {}
  ~TableInput() {
    if (f_ != nullptr) std::fclose(f_);
  }
  TableInput(const TableInput&) = delete;
  TableInput& operator=(const TableInput&) = delete;

  bool IsOpen() const { return f_ != nullptr; }
  // The next line; false, with an empty line, at the end of the file.
  bool Next() {
    const int n = get_line_mb(line_, f_);
    if (n == 0 && (std::feof(f_) || std::ferror(f_))) return false;
    ++number_;
    return true;
  }
  const std::string& Line() const { return line_; }
  const char* Name() const { return name_; }
  long Number() const { return number_; }

 private:
  const char* name_;
  FILE* f_;
  std::string line_;
  long number_ = 0;
};

class Converter {
 public:
  Converter(TableInput& table, TableInput& sites) : table_(table), sites_(sites) {}
  // Converts the tables into out; false after a message.
  bool Run(std::string& out);

 private:
  bool Fail(const TableInput& in, const std::string& message) const;
  bool Fits(const TableInput& in, const std::string& field, std::size_t max, const char* what) const;
  const ObjVector<Wyckoff>& Records() const { return group_ >= 143 && group_ <= 194 ? hexagonal_ : nonHexagonal_; }

  bool ReadAllRecords();
  bool ReadRecords(ObjVector<Wyckoff>& list, int count);
  bool Title();
  bool Transformation();
  bool Operators();
  bool AddOperators(const std::string& text);
  bool Positions();
  bool AdvanceSites(const char* what, bool fromCurrent);
  bool NextSiteSymmetry(std::string& symbol);

  TableInput& table_;
  TableInput& sites_;
  ObjVector<Wyckoff> nonHexagonal_;
  ObjVector<Wyckoff> hexagonal_;
  std::string out_;
  int group_ = 0;
  int operators_ = 0;
  std::size_t maxSym_ = 0;
};

bool Converter::Fail(const TableInput& in, const std::string& message) const {
  IO::PrintError("%s, line %ld: %s\n", in.Name(), in.Number(), message.c_str());
  return false;
}

bool Converter::Fits(const TableInput& in, const std::string& field, std::size_t max, const char* what) const {
  if (field.size() <= max) return true;
  return Fail(in, std::string(what) + " \"" + field + "\" is longer than the " + std::to_string(max) +
                      " characters \"mspgr.dat\" holds.");
}

bool Converter::ReadRecords(ObjVector<Wyckoff>& list, int count) {
  for (int i = 0; i < count; ++i) {
    if (!table_.Next()) return Fail(table_, "the table ends inside its list of point operations.");
    Wyckoff* w = ReadPointOperation(table_.Line());
    if (w == nullptr)
      return Fail(table_, "not a point operation (a label, then the rotation from the tenth character on): \"" +
                              table_.Line() + "\".");
    list.add(w);
  }
  return true;
}

bool Converter::ReadAllRecords() {
  do {
    if (!table_.Next()) return Fail(table_, "no line holds \"Non-hexagonal groups:\".");
  } while (!Contains(table_.Line(), "Non-hexagonal groups:"));
  if (!ReadRecords(nonHexagonal_, kNonHexagonal)) return false;
  // The line between the two lists (the heading of the hexagonal one).
  if (!table_.Next()) return Fail(table_, "the table ends before its hexagonal point operations.");
  return ReadRecords(hexagonal_, kHexagonal);
}

// "BNS: n.s symbol OG: og-number og-symbol".
bool Converter::Title() {
  const std::vector<std::string> t = Split(table_.Line(), " \t");
  if (t.size() < 6) return Fail(table_, "a \"BNS: \" line needs six words: \"" + table_.Line() + "\".");
  if (std::sscanf(t[1].c_str(), "%d", &group_) != 1 || group_ < 1 || group_ > 230)
    return Fail(table_, "no space-group number from 1 to 230 in \"" + t[1] + "\".");
  if (!Fits(table_, t[1], kBns, "the BNS number") || !Fits(table_, t[2], kBns, "the BNS symbol") ||
      !Fits(table_, t[4], kOg, "the OG number") || !Fits(table_, t[5], kOg, "the OG symbol"))
    return false;
  out_ += t[0] + " " + t[1] + " " + t[2] + "\t" + t[3] + " " + t[4] + " " + t[5] + "\n";
  return true;
}

bool Converter::Transformation() {
  const std::string& line = table_.Line();
  const std::size_t open = line.find('('), close = line.find(')');
  if (open == std::string::npos || close == std::string::npos || close < open)
    return Fail(table_, "the OG-BNS transformation needs its text in parentheses.");
  out_ += "OG->BNS: " + line.substr(open + 1, close - open - 1) + "\n";
  return true;
}

// Four operators to a line, "; " after each but the fourth, continuation
// lines opened by a tab.
bool Converter::AddOperators(const std::string& text) {
  for (std::string token : Split(text, " \t")) {
    std::string op;
    if (!getOperatorString(&token[0], Records(), op))
      return Fail(table_, "the operator \"" + token + "\" names no point operation of its list, or no translation.");
    if (operators_ > 0 && operators_ % 4 == 0) out_ += '\t';
    out_ += op;
    ++operators_;
    out_ += operators_ % 4 == 0 ? "\n" : "; ";
  }
  return true;
}

// The operators of the "Operators" line and of the lines after it that
// begin with '('; the line that ends the list stays current.
bool Converter::Operators() {
  const std::size_t colon = table_.Line().find(": ");
  if (colon == std::string::npos) return Fail(table_, "an \"Operators\" line needs \": \" before its operators.");
  const long first = table_.Number();
  out_ += "Operators: ";
  operators_ = 0;
  if (!AddOperators(table_.Line().substr(colon + 2))) return false;
  while (table_.Next()) {
    const std::string w = FirstWord(table_.Line());
    if (w.empty() || w[0] != '(') break;
    if (!AddOperators(table_.Line())) return false;
  }
  if (operators_ == 0) {
    IO::PrintError("%s, line %ld: the operator list is empty.\n", table_.Name(), first);
    return false;
  }
  if (operators_ % 4 != 0) out_ += "\n";
  return true;
}

bool Converter::AdvanceSites(const char* what, bool fromCurrent) {
  if (fromCurrent && Contains(sites_.Line(), what)) return true;
  while (sites_.Next())
    if (Contains(sites_.Line(), what)) return true;
  return Fail(sites_, std::string("the table ends before a line with \"") + what + "\" for the Wyckoff positions of line " +
                          std::to_string(table_.Number()) + " of " + table_.Name() + ".");
}

// The third word of the next site-symmetry line that begins with a digit.
bool Converter::NextSiteSymmetry(std::string& symbol) {
  do {
    if (!sites_.Next())
      return Fail(sites_, "the table ends before the site symmetry of line " + std::to_string(table_.Number()) +
                              " of " + table_.Name() + ".");
  } while (!StartsWithDigit(sites_.Line()));
  const std::vector<std::string> w = Split(sites_.Line(), " \t");
  if (w.size() < 3) return Fail(sites_, "a site-symmetry line needs three words: \"" + sites_.Line() + "\".");
  if (!Fits(sites_, w[2], kSymmetry, "the site-symmetry symbol")) return false;
  symbol = w[2];
  return true;
}

// One line per Wyckoff position: label, representative, site symmetry from
// the other table; lines beginning with '(' are passed over, and the first
// line that begins with neither '(' nor a digit ends the block.
bool Converter::Positions() {
  if (!AdvanceSites("Magnetic Space Group:", true) || !AdvanceSites("Site-symmetry groups", false)) return false;
  while (table_.Next()) {
    const std::string w = FirstWord(table_.Line());
    if (!w.empty() && w[0] == '(') continue;
    if (!StartsWithDigit(w)) break;
    const std::vector<std::string> parts = Split(table_.Line(), " \t();");
    if (parts.size() < 2) return Fail(table_, "a Wyckoff position needs its coordinates.");
    std::string symbol;
    if (!Fits(table_, parts[1], kPosition, "the representative position") || !NextSiteSymmetry(symbol)) return false;
    out_ += parts[0] + " " + parts[1] + " " + symbol + "\n";
    maxSym_ = std::max(maxSym_, symbol.size());
  }
  out_ += "\n";
  return true;
}

bool Converter::Run(std::string& out) {
  if (!ReadAllRecords()) return false;
  sites_.Next();  // the first line; a missing one shows at the first block
  bool more = table_.Next();
  while (more) {
    const std::string& line = table_.Line();
    if (Contains(line, "BNS: ")) {
      if (!Title()) return false;
      more = table_.Next();
      continue;
    }
    if (Contains(line, "OG-BNS transformation:") && !Transformation()) return false;
    // The line that ends an operator list is examined for a Wyckoff block.
    if (Contains(line, "Operators") && !Contains(line, "(OG)") && !Operators()) return false;
    if (Contains(table_.Line(), "Wyckoff") && !Contains(table_.Line(), "(OG)") && !Positions()) return false;
    more = table_.Next();
  }
  out_ += "max_sym = " + std::to_string(maxSym_) + "\n";
  out.swap(out_);
  return true;
}

// The first line of text longer than the loader reads, 1-based; 0 when none.
long LongLine(const std::string& text) {
  long number = 1;
  std::size_t b = 0;
  for (std::size_t e = text.find('\n'); e != std::string::npos; e = text.find('\n', b), ++number) {
    if (e - b > kLoaderLine) return number;
    b = e + 1;
  }
  return 0;
}

// Writes text under a temporary name and renames it over path, so a failed
// write never costs the earlier table.
bool WriteWhole(const std::string& path, const std::string& text) {
  ReplacingFile out(path);
  FILE* f = out.Open();
  const bool written = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (written && out.Commit()) return true;
  IO::PrintError("Failed to write %s\n", path.c_str());
  return false;
}

}  // namespace

bool ReadMagneticSpg(const std::string& folder) {
  const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  TableInput table(dir, kTable);
  TableInput sites(dir, kSites);
  for (const TableInput* in : {&table, &sites}) {
    if (!in->IsOpen()) {
      IO::PrintError("Failed to open (%s).\n", in->Name());
      return false;
    }
  }
  std::string out;
  if (!Converter(table, sites).Run(out)) return false;
  if (const long n = LongLine(out)) {
    IO::PrintError("%s, line %ld: longer than the %zu characters a line of \"mspgr.dat\" may have.\n", kOutput, n,
                   kLoaderLine);
    return false;
  }
  return WriteWhole(dir + kOutput, out);
}
