// The "alb" file: given on the command line instead of a data set, it names the
// data set to analyse and gives its cell, space group and grid, the elements
// of the compound (or the F000 values) and a few run settings.
//
// Layout: a title line, a cell line, then numbered items of one content line
// each (the element list of item 2 takes further lines):
//   0 space-group number, setting, Nx Ny Nz   1 (free)
//   2 number of elements k; k lines "symbol count", or for k < 1 one line
//     "value F000+ F000-"
//   3 data-set name, relative to the "alb" file
//   4 wavelength, 5 intensities (echoed)   6 lambda   7 coefficient E
//   8, 9, 10 (free)   11 maximum cycles   12 and later (free)
// Every item that is read must hold its values: a line too short for them is
// refused with the file and the line, never read past. Numbers are read whole
// (an integer item refuses 2.5 and 1e12, never reads 2 or 1 of them) and
// must fit their type; a refusal names the number as written.

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/Paths.h"
#include "core/Element.h"
#include "mem/MEMData3D.h"
#include "mem/input/ConditionsText.h"
#include "mem/input/DataSetCheck.h"
#include "mem/input/DataSetLines.h"
#include "mem/input/ElementsF000.h"
#include "mem/input/NumberWords.h"
#include "mem/input/TextLines.h"

namespace {

// The refusal of an item that the file lacks ("the file ends before <what>"),
// unless the line reader refused a line already.
bool RefuseEnd(TextLines& in, const char* format, ...) KORVANE_PRINTF_LIKE(2, 3);
bool RefuseEnd(TextLines& in, const char* format, ...) {
  if (in.Failed()) return false;
  va_list args;
  va_start(args, format);
  PrintDataSetError(in.Path(), in.LineNumber() + 1, "the file ends before ", format, args);
  va_end(args);
  return false;
}

class AlbReader {
 public:
  AlbReader(MEMData3D& data, TextLines& in, const std::string& path) : d_(data), in_(in), path_(path) {}

  bool Read();

 private:
  bool Item(int item);
  bool SpaceGroup();
  bool Elements();
  bool ElementLine();
  bool F000Line();
  bool DataSetName();
  bool Lambda();
  bool CoefE();
  bool MaxCycles();

  MEMData3D& d_;
  TextLines& in_;
  const std::string& path_;
  bool named_ = false;
};

bool AlbReader::Read() {
  for (int item = 0; in_.Next(); ++item) {
    if (!Item(item)) return false;
  }
  if (in_.Failed()) return false;
  // Without its data set an "alb" run has nothing to analyse.
  if (!named_)
    return RefuseEnd(in_, "the data-set line: the file names no data set");
  return true;
}

bool AlbReader::Item(int item) {
  switch (item) {
    case 0:
      return SpaceGroup();
    case 2:
      return Elements();
    case 3:
      return DataSetName();
    case 4:
      std::printf("waev length: %s\n", in_.Line().c_str());
      return true;
    case 5:
      std::printf("intensities: %s\n", in_.Line().c_str());
      return true;
    case 6:
      return Lambda();
    case 7:
      return CoefE();
    case 11:
      return MaxCycles();
    default:
      return true;  // free items
  }
}

// A word of a line that begins like a number but is not taken.
bool RefuseWord(TextLines& in, const char* what, const std::string& word, WordRead why, NumberKind kind) {
  return in.Refuse("%s; %s", what, DescribeBadWord(word, why, kind).c_str());
}

bool AlbReader::SpaceGroup() {
  int v[5] = {0, 0, 0, 0, 0};
  std::string word;
  WordRead why = WordRead::kNone;
  const int n = ScanIntWords(in_.Line(), v, 5, &word, &why);
  if (n < 0) {
    return RefuseWord(in_, "the space-group line needs whole numbers: number setting (then Nx Ny Nz)", word, why,
                      NumberKind::kInt);
  }
  if (n < 2) return in_.Refuse("the space-group line needs the space-group number and its setting (then Nx Ny Nz)");
  if (n > 2 && n < 5) return in_.Refuse("the space-group line gives %d of the three grid divisions Nx Ny Nz", n - 2);
  if (v[0] < 1 || v[0] > 230) return in_.Refuse("space-group number %d is outside 1 to 230", v[0]);
  UnitCell& c = d_.cell_;
  if (v[1] < 1 || c.setSpgNumber(v[0], v[1]) == 0 || !c.createSymmetryOP()) {
    return in_.Refuse("space group %d has no setting %d in the space-group tables", v[0], v[1]);
  }
  for (int i = 0; i < 3; ++i) {
    if (v[2 + i] < 0) return in_.Refuse("the grid divisions must not be negative (%d)", v[2 + i]);
    d_.grid_[i] = v[2 + i];
  }
  d_.source_.group = SourcePlace{path_, in_.LineNumber()};
  return true;
}

bool AlbReader::Elements() {
  int k = 0;
  std::string word;
  WordRead why = WordRead::kNone;
  const int n = ScanIntWords(in_.Line(), &k, 1, &word, &why);
  if (n < 0) return RefuseWord(in_, "the number of elements must be a whole number", word, why, NumberKind::kInt);
  if (n != 1) return in_.Refuse("the line of the number of elements holds no number");
  if (k < 1) {
    if (!in_.Next()) return RefuseEnd(in_, "the F000 line (value F000+ F000-)");
    return F000Line();
  }
  // F000, unless the data set gives one, is counted from the elements.
  d_.source_.f000 = SourcePlace{path_, in_.LineNumber()};
  for (int i = 0; i < k; ++i) {
    if (!in_.Next()) return RefuseEnd(in_, "element %d of the %d announced", i + 1, k);
    if (!ElementLine()) return false;
  }
  return true;
}

bool AlbReader::ElementLine() {
  char symbol[4] = {0, 0, 0, 0};
  int count = 0;
  int end = 0;
  // The count may follow the symbol without a blank ("O16").
  if (std::sscanf(in_.Line().c_str(), " %3[A-Za-z]%n", symbol, &end) != 1) {
    return in_.Refuse("an element line needs the element symbol and the number of atoms");
  }
  std::string word;
  WordRead why = WordRead::kNone;
  const int n = ScanIntWords(in_.Line().substr(static_cast<std::size_t>(end)), &count, 1, &word, &why);
  if (n < 0) {
    std::string what = "the number of atoms of ";
    what += symbol;
    return RefuseWord(in_, (what + " must be a whole number").c_str(), word, why, NumberKind::kInt);
  }
  if (n < 1) return in_.Refuse("an element line needs the element symbol and the number of atoms");
  if (std::strlen(symbol) > 2) return in_.Refuse("\"%s\" is no element symbol", symbol);
  if (count < 0) return in_.Refuse("the number of atoms of %s is negative (%d)", symbol, count);
  // The constructor takes the atomic number from the element table: the
  // form factors of the Wilson plot and F000 are found by it.
  Element* e = new Element(symbol);
  if (e->atomicNumber_ < 1) {
    delete e;
    return in_.Refuse("the element %s is not in the element table", symbol);
  }
  d_.elements_.add(e);
  d_.element_counts_.push_back(count);
  return true;
}

bool AlbReader::F000Line() {
  double v[3] = {0.0, 0.0, 0.0};
  std::string word;
  WordRead why = WordRead::kNone;
  const int n = ScanDoubleWords(in_.Line(), v, 3, &word, &why);
  if (n < 0) return RefuseWord(in_, "the F000 line needs numbers: value F000+ (then F000-)", word, why, NumberKind::kDouble);
  if (n < 2) return in_.Refuse("the F000 line needs a value and F000+ (then F000-)");
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(v[i])) return in_.Refuse("number %d of the F000 line is not a finite number", i + 1);
  }
  if (v[1] < 0.0) return in_.Refuse("F000+ is negative (%g)", v[1]);
  if (v[2] > 0.0) return in_.Refuse("F000- is positive (%g); the negative channel holds negative densities", v[2]);
  if (v[1] == 0.0 && v[2] == 0.0) return in_.Refuse("F000 is 0");
  d_.source_.f000 = SourcePlace{path_, in_.LineNumber()};
  d_.param_.alb_value_ = v[0];
  d_.f000_pos_ = v[1];
  d_.f000_neg_ = v[2];
  return true;
}

bool AlbReader::DataSetName() {
  const char* p = in_.Line().c_str();
  while (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f') ++p;
  const char* end = p;
  while (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\v' && *end != '\f') ++end;
  std::string name(p, end);
  // The data set lies relative to the "alb" file, so a folder of runs can move.
  if (!IO::toAbsolutePath(name, path_)) return in_.Refuse("the data-set name %s cannot be made absolute", name.c_str());
  const DataSetType type = check_format(name.c_str());
  if (type == DataSetType::kConditions || type == DataSetType::kQuib || type == DataSetType::kAlb) {
    return in_.Refuse(
        "%s is not a data set (an \"alb\" file names a \"mem\", \"mep\", \"fos\", \"fcf\", \"baymem\" or \"ffo\" file)",
        name.c_str());
  }
  d_.param_.data_path_ = name;
  d_.param_.type_ = type;
  named_ = true;
  return true;
}

bool AlbReader::Lambda() {
  std::printf("lambda1: %s\n", in_.Line().c_str());
  double lambda = 0.0;
  std::string word;
  WordRead why = WordRead::kNone;
  const int n = ScanDoubleWords(in_.Line(), &lambda, 1, &word, &why);
  if (n < 0) return RefuseWord(in_, "lambda must be a positive number", word, why, NumberKind::kDouble);
  if (n != 1) return in_.Refuse("the lambda line holds no number");
  if (!(std::isfinite(lambda) && lambda > 0.0)) {
    return in_.Refuse("lambda must be a positive number, not %s", SplitWords(in_.Line())[0].c_str());
  }
  d_.param_.lambda_ = lambda;
  return true;
}

bool AlbReader::CoefE() {
  std::printf("SCIO: %s\n", in_.Line().c_str());
  float e = 0.0f;
  std::string word;
  WordRead why = WordRead::kNone;
  const int n = ScanFloatWords(in_.Line(), &e, 1, &word, &why);
  if (n < 0) {
    return RefuseWord(in_, "the coefficient E must be a positive number of at most 1e15", word, why,
                      NumberKind::kFloat);
  }
  if (n != 1) return in_.Refuse("the line of the coefficient E holds no number");
  if (!(std::isfinite(e) && e > 0.0f && e <= kMaxCoefE)) {
    return in_.Refuse("the coefficient E must be a positive number of at most 1e15, not %s: it scales every weight",
                      SplitWords(in_.Line())[0].c_str());
  }
  d_.param_.coef_E_ = e;
  return true;
}

bool AlbReader::MaxCycles() {
  int cycles = 0;
  std::string word;
  WordRead why = WordRead::kNone;
  const int n = ScanIntWords(in_.Line(), &cycles, 1, &word, &why);
  if (n < 0) {
    return RefuseWord(in_, "the maximum number of cycles must be a whole number of 0 or more", word, why,
                      NumberKind::kInt);
  }
  if (n != 1) return in_.Refuse("the line of the maximum number of cycles holds no number");
  // 0 runs no cycle: the start-up state is written, as from a conditions file.
  if (cycles < 0) {
    return in_.Refuse("the maximum number of cycles must be a whole number of 0 or more, not %s",
                      SplitWords(in_.Line())[0].c_str());
  }
  d_.param_.max_cycles_ = cycles;
  return true;
}

// Title and cell: the first two content lines.
bool ReadHead(TextLines& in, char* title, std::size_t title_size, float* cell) {
  if (!in.Next()) return RefuseEnd(in, "the title line");
  std::snprintf(title, title_size, "%.79s", in.Line().c_str());
  if (!in.Next()) return RefuseEnd(in, "the cell line (a b c alpha beta gamma)");
  std::string word;
  WordRead why = WordRead::kNone;
  const int n = ScanFloatWords(in.Line(), cell, 6, &word, &why);
  if (n < 0) {
    return RefuseWord(in, "the cell line needs six numbers a b c alpha beta gamma", word, why, NumberKind::kFloat);
  }
  if (n != 6) return in.Refuse("the cell line needs six numbers a b c alpha beta gamma, it holds %d", n < 0 ? 0 : n);
  if (const char* problem = CellProblem(cell)) return in.Refuse("%s", problem);
  return true;
}

}  // namespace

bool MEMData::ReadAlb(const std::string& path) {
  // Loading the element table again would only append its rows a second time.
  if (Element::dPar.size() == 0) Element::loadDefPar();
  param_.hkl0_flag_ = 1;
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) {
    IO::Printf("Input file could not be opened.\n%s\n", path.c_str());
    return false;
  }
  // Opened once for head and body: a pipe gives its contents once, and a
  // second opening would wait for a writer that never comes.
  TextLines in(f, path, "#");
  float cell[6] = {0, 0, 0, 0, 0, 0};
  bool ok = ReadHead(in, title_, sizeof title_, cell);
  MEMData3D* data = dynamic_cast<MEMData3D*>(this);
  ok = ok && data != nullptr && data->ReadAlb3D(in, cell);
  std::fclose(f);
  return ok;
}

bool MEMData3D::ReadAlb3D(TextLines& in, float* cell) {
  // The head has just read the cell line.
  SetCellParameters(cell);
  source_ = DataSetSource();
  source_.cell = SourcePlace{in.Path(), in.LineNumber()};
  AlbReader reader(*this, in, in.Path());
  if (!reader.Read()) return false;
  param_.SetFileNames();
  return true;
}

bool TakeF000FromElements(MEMData& d, const std::string& path) {
  double electrons = 0.0;
  for (std::size_t i = 0; i < d.elements_.size(); ++i) {
    electrons += static_cast<double>(d.element_counts_[i]) * d.elements_[i]->atomicNumber_;
  }
  if (!(electrons > 0.0)) {
    IO::PrintError(
        "Error in %s: the data set gives no F000, and no \"alb\" file gives the elements of the cell or "
        "F000 itself.\n",
        path.c_str());
    return false;
  }
  d.f000_pos_ = electrons * electrons;
  IO::Printf("F000 = %.1f: the square of the %g electrons of the cell's elements (the Patterson function's F000).\n",
             d.f000_pos_, electrons);
  return true;
}
